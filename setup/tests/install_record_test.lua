-- Runs setup/install/install.lua against a fake `setup` table over an earlier installation
-- whose record holds lines setup never writes, and checks what it carries over into the new
-- record and which files it removes.
--
--   lua5.3 setup/tests/install_record_test.lua setup/install/install.lua
local script_path = assert(arg[1], "usage: install_record_test.lua INSTALL.LUA")
local PROGRAMS = "C:\\Program Files"
local COMMON = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"

-- Installs into `target` over the files and folders in `disk` (path -> "file", "folder" or
-- "link to file"/"link to folder") with `record` as the earlier uninstall.dat. Returns the
-- exit code, the new record's lines and the paths moved away or removed.
local function run(target, disk, record)
  local written, touched = nil, {}
  local function kind(path)
    local k = disk[path:lower()]
    if k == nil then return nil end
    return k:match("(%a+)$"), k:find("^link") ~= nil
  end
  setup = {
    mode = "install", silent = true, args = {}, target_folder = target,
    engine = "C:\\Temp\\qvsetup.exe", engine_folder = "C:\\Temp",
    set_caption = function() end, log = function() end, message = function() return true end,
    progress = function() return true end, progress_close = function() end,
    folder = function(name)
      return ({ ProgramFiles = PROGRAMS, CommonPrograms = COMMON })[name] or error("folder " .. name)
    end,
    entries = function()
      local list = { { name = "uninstall.lua", size = 1 } }
      for _, n in ipairs({ "Converter.exe", "vellagard.exe", "template.html", "vgi.js", "vgi-light.js",
                           "vgi-decoders.js", "vgi.css", "vgi-mark.ttf", "vgi-mark-LICENSE.txt",
                           "LICENSE.txt" }) do
        list[#list + 1] = { name = "Converter/" .. n, size = 1 }
      end
      return list
    end,
    exists = function(path) return kind(path) end,
    check_folder = function() return true end,
    file_size = function() return 1 end,
    make_dirs = function() return {} end,
    read_file = function(path)
      assert(path == target .. "\\uninstall.dat", path)
      return record
    end,
    extract = function() return true end,
    copy_file = function() return true end,
    shortcut = function() end,
    reg_get = function() end,
    reg_set = function() end,
    reg_delete_key = function() end,
    write_file = function(path, text)
      if path:find("uninstall%.dat") then written = text end
    end,
    move_file = function(from, to)
      touched[#touched + 1] = from
      disk[to:lower()], disk[from:lower()] = disk[from:lower()], nil
      return true
    end,
    remove_file = function(path)
      if disk[path:lower()] then touched[#touched + 1] = path end
      disk[path:lower()] = nil
      return true
    end,
  }
  local code = assert(loadfile(script_path))()
  local lines = {}
  for line in (written or ""):gmatch("[^\r\n]+") do lines[line] = true end
  return code, lines, touched
end

local failures, cases = 0, 0
local function expect(ok, what)
  cases = cases + 1
  if not ok then
    failures = failures + 1
    print("FAIL: " .. what)
  end
end

local TARGET = "D:\\Tools\\Graphics\\Vellagard"
local disk = {
  ["d:\\"] = "folder", ["d:\\tools"] = "folder", ["d:\\tools\\graphics"] = "folder",
  [TARGET:lower()] = "folder", ["d:\\linked"] = "link to folder",
  [TARGET:lower() .. "\\lua5.3.dll"] = "file", [TARGET:lower() .. "\\notes.txt"] = "file",
  [TARGET:lower() .. "\\uninstall.dat"] = "file",
}

-- Folder lines: those that name the target or an existing folder above it are kept.
local folders = {
  { TARGET, true }, { "D:\\Tools\\Graphics", true }, { "d:\\tools", true },
  { "D:\\Tools\\Missing", false },                -- not above the target
  { "D:\\Tools\\Graphics\\Vellagard\\..", false },
  { "D:\\Tools\\.\\Graphics", false },
  { "D:", false }, { "D:\\", false },
  { "C:\\Windows", false }, { PROGRAMS, false }, { "C:\\", false },
}
local record = {}
for _, f in ipairs(folders) do record[#record + 1] = "folder\t" .. f[1] end
local code, lines = run(TARGET, disk, table.concat(record, "\r\n"))
expect(code == 0, "installs over the earlier record (exit " .. tostring(code) .. ")")
for _, f in ipairs(folders) do
  expect((lines["folder\t" .. f[1]] or false) == f[2],
         "the folder line " .. f[1] .. (f[2] and " is" or " is not") .. " carried over")
end

-- A folder above the target that is gone, or a link, is not carried over.
local code2, lines2 = run("D:\\Linked\\Vellagard", { ["d:\\linked"] = "link to folder" },
                          "folder\tD:\\Linked\r\nfolder\tD:\\Linked\\Vellagard")
expect(code2 == 0 and not lines2["folder\tD:\\Linked"],
       "a link above the target is not carried over")
expect(not lines2["folder\tD:\\Linked\\Vellagard"], "a missing folder is not carried over")

-- Program Files itself, above the default folder, is never carried over.
local DEFAULT = PROGRAMS .. "\\Vellagard Web Converter"
local code3, lines3 = run(DEFAULT, { ["c:\\program files"] = "folder", [DEFAULT:lower()] = "folder" },
                          "folder\t" .. PROGRAMS .. "\r\nfolder\t" .. DEFAULT)
expect(code3 == 0 and lines3["folder\t" .. DEFAULT] and not lines3["folder\t" .. PROGRAMS],
       "the default folder is carried over, Program Files is not")

-- File lines: only a regular file of a name an earlier version installed is removed.
local function removed_by(line, files)
  local d = { [TARGET:lower()] = "folder" }
  for name, k in pairs(files) do d[TARGET:lower() .. "\\" .. name:lower()] = k end
  local _, _, touched = run(TARGET, d, line)
  return touched
end
local function names(list) return table.concat(list, ", ") end
local t = removed_by("file\tlua5.3.dll", { ["lua5.3.dll"] = "file" })
expect(#t == 2 and t[1] == TARGET .. "\\lua5.3.dll",
       "the earlier version's lua5.3.dll is moved aside and removed (" .. names(t) .. ")")
for _, case in ipairs({
  { "file\tlua5.3.dll", { ["lua5.3.dll"] = "link to file" } },
  { "file\tnotes.txt", { ["notes.txt"] = "file" } },
  { "file\tLua5.3.dll.", { ["lua5.3.dll."] = "file" } },
  { "file\t..\\Other\\lua5.3.dll", {} },
  { "file\tC:\\Windows\\win.ini", {} },
  { "file\tlua5.3.dll", { ["lua5.3.dll"] = "folder" } },
}) do
  local touched = removed_by(case[1], case[2])
  expect(#touched == 0, "the record line " .. case[1]:gsub("\t", " ") .. " removes nothing ("
         .. names(touched) .. ")")
end

if failures > 0 then
  print(failures .. " failed")
  os.exit(1)
end
print("install record: " .. cases .. " cases passed")
