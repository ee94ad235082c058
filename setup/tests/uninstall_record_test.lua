-- Runs setup/install/uninstall.lua against a fake `setup` table and checks that a record
-- written by someone else removes nothing outside what setup itself can have made.
--
--   lua5.3 setup/tests/uninstall_record_test.lua setup/install/uninstall.lua
local script_path = assert(arg[1], "usage: uninstall_record_test.lua UNINSTALL.LUA")
local HERE = "C:\\Program Files\\Vellagard Web Converter"
local COMMON = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"
local USER = "C:\\Users\\ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"
local KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vellagard Web Converter"

-- Runs the script over `record`; returns what it removed at once and after it ended.
local function run(record)
  local removed, later = {}, {}
  setup = {
    mode = "uninstall", silent = true, args = {},
    engine = HERE .. "\\uninstall.exe", engine_folder = HERE,
    set_caption = function() end, log = function() end,
    progress = function() return true end, progress_close = function() end,
    message = function() return true end,
    folder = function(name)
      return ({ CommonPrograms = COMMON, Programs = USER })[name] or error("folder " .. name)
    end,
    read_file = function(path)
      assert(path == HERE .. "\\uninstall.dat", path)
      return record
    end,
    remove_file = function(path) removed[#removed + 1] = path; return true end,
    remove_after_exit = function(path) later[#later + 1] = path end,
    reg_get = function(key, name)
      if key == KEY and name == "InstallLocation" then return HERE end
    end,
    reg_delete_key = function(key) removed[#removed + 1] = key; return true end,
  }
  local chunk = assert(loadfile(script_path))
  local code = chunk()
  return code, removed, later
end

local function set(list)
  local s = {}
  for _, v in ipairs(list) do s[v] = true end
  return s
end

local failures = 0
local function expect(ok, what)
  if not ok then
    failures = failures + 1
    print("FAIL: " .. what)
  end
end

-- What setup writes is removed.
local good = table.concat({
  "file\tConverter.exe", "file\tuninstall.exe",
  "shortcut\t" .. COMMON .. "\\Vellagard Web Converter.lnk",
  "key\t" .. KEY,
  "folder\t" .. HERE,
}, "\r\n")
local code, removed, later = run(good)
local r, l = set(removed), set(later)
expect(code == 0, "a record setup wrote uninstalls (exit " .. tostring(code) .. ")")
expect(r[HERE .. "\\Converter.exe"], "the program is removed")
expect(r[COMMON .. "\\Vellagard Web Converter.lnk"], "the Start-menu shortcut is removed")
expect(r[KEY], "the Uninstall key is removed")
expect(l[HERE .. "\\uninstall.exe"] and l[HERE], "the uninstaller and its folder go after it ended")

-- Lines that name anything else are passed over, whatever they say.
local hostile = {
  "shortcut\tC:\\Users\\ann\\Desktop\\work.lnk",
  "shortcut\t" .. COMMON .. "\\..\\..\\..\\..\\..\\Windows\\evil.lnk",
  "shortcut\t" .. COMMON .. "\\Startup\\deeper.lnk",
  "shortcut\t" .. COMMON .. "\\notes.txt",
  "folder\tC:\\Windows\\System32",
  "folder\tC:\\Users\\ann\\Documents",
  "folder\t" .. HERE .. "\\..\\Other Program",
  "file\t..\\Other Program\\other.exe",
  "file\tC:\\Windows\\win.ini",
  "file\tsub\\inner.dll",
  "key\tHKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
  "key\t" .. KEY .. "\\Deeper",
}
for _, line in ipairs(hostile) do
  local _, removedNow, removedLater = run(line)
  expect(#removedNow == 0 and #removedLater == 0,
         "the record line " .. line:gsub("\t", " ") .. " removes nothing (removed " ..
           table.concat(removedNow, ", ") .. table.concat(removedLater, ", ") .. ")")
end

if failures > 0 then
  print(failures .. " failed")
  os.exit(1)
end
print("uninstall record: " .. (1 + #hostile) .. " cases passed")
