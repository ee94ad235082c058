// mksetup: builds a setup file from the launcher program, the setup engine, the Lua library
// and the setup data (the payload layout is described in core/payload_format.h).
//
// The output is written to a temporary file beside it and renamed into place when complete,
// so a failed build never leaves a half-written setup file behind.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/payload_format.h"

namespace fs = std::filesystem;
using namespace vgsetup;

namespace {

// mksetup's exit codes.
constexpr int kExitBuilt = 0;
// Returned for any BuildError or other standard exception thrown while building. Argument errors
// use kExitUsage instead.
constexpr int kExitFailed = 1;  // the setup file could not be built
// Returned through the fail lambda in main for unknown, incomplete or missing arguments, before
// anything is read or written.
constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage: mksetup --launcher FILE --engine FILE --lua FILE --data FILE\n"
    "               [--multi-segment] [--compression N] -o OUT\n"
    "\n"
    "Builds a setup file: the launcher program followed by the payload it carries.\n"
    "\n"
    "  --launcher FILE   the setup launcher program (less than 10 MiB)\n"
    "  --engine FILE     the setup engine, written out as qvsetup.exe\n"
    "  --lua FILE        the Lua library, written out as lua5.3.dll\n"
    "  --data FILE       the setup data the engine reads from the setup file\n"
    "  --multi-segment   mark a multi-segment setup: the launcher does not wait for the\n"
    "                    engine unless started with /W\n"
    "  --compression N   compression type handed to the engine, 0 to 255 (default 0)\n"
    "  -o, --output OUT  the setup file to write\n"
    "  -h, --help        show this help\n";

// Filled from the command line by main. All five strings must be non-empty before Build runs, and
// compression is at most 255 once ParseCompression has accepted it.
struct Options {
  std::string launcher, engine, lua, data, output;
  bool multiSegment = false;
  unsigned compression = 0;
};

// Thrown by the build steps with a finished message. main prints it after the program name and
// exits with kExitFailed.
class BuildError {
 public:
  explicit BuildError(std::string message) : m_message(std::move(message)) {}
  const std::string& message() const { return m_message; }

 private:
  std::string m_message;
};

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Returns the size of a regular file, or throws naming its role in what. When the type check fails
// without an error code, exists tells a present non-regular file, such as a folder, apart from an
// absent one.
std::uint64_t SizeOf(const std::string& what, const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(path), ec)) {
    throw BuildError("cannot read " + what + " " + Quoted(path) + ": " +
                     (ec                           ? ec.message()
                      : fs::exists(fs::path(path)) ? "not a regular file"
                                                   : "no such file"));
  }
  const std::uint64_t size = fs::file_size(fs::path(path), ec);
  if (ec) throw BuildError("cannot read " + what + " " + Quoted(path) + ": " + ec.message());
  return size;
}

std::ifstream OpenInput(const std::string& what, const std::string& path) {
  // Binary mode keeps line-ending translation from changing the copied bytes.
  std::ifstream in(fs::path(path), std::ios::binary);
  if (!in) {
    throw BuildError("cannot open " + what + " " + Quoted(path) + ": " + std::strerror(errno));
  }
  return in;
}

// Copies exactly `size` bytes of `path` to `out`, XORing the first `scrambled` bytes.
void CopyInto(std::ofstream& out, const std::string& what, const std::string& path,
              std::uint64_t size, std::size_t scrambled) {
  std::ifstream in = OpenInput(what, path);
  // A 1 MiB buffer bounds memory use whatever the file size.
  std::vector<char> buffer(1 << 20);
  std::uint64_t done = 0;
  while (done < size) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
    in.read(buffer.data(), static_cast<std::streamsize>(want));
    // The size was measured earlier by SizeOf, so a short read means the file shrank or failed in
    // between. Carrying on would make the output shorter than the total already planned for it.
    if (static_cast<std::size_t>(in.gcount()) != want) {
      throw BuildError("cannot read " + what + " " + Quoted(path) +
                       ": it changed while being read");
    }
    // The bound done + i < scrambled counts from the start of the file, not of the chunk. With
    // scrambled 3 and a first chunk of 5 bytes, only bytes 0 to 2 are XORed, and later chunks are
    // left alone.
    for (std::size_t i = 0; i < want && done + i < scrambled; ++i) {
      buffer[i] = static_cast<char>(static_cast<unsigned char>(buffer[i]) ^ kScrambleByte);
    }
    // Write failures are not checked here; they stay set on the stream and Build checks them after
    // close.
    out.write(buffer.data(), static_cast<std::streamsize>(want));
    done += want;
  }
}

void WriteNumber(std::ofstream& out, std::uint64_t value) {
  unsigned char bytes[8];
  WriteLe64(bytes, value);
  out.write(reinterpret_cast<const char*>(bytes), 8);
}

std::uint64_t Build(const Options& o) {
  const std::uint64_t launcherSize = SizeOf("launcher", o.launcher);
  // The launcher searches only the first kSignatureSearchLimit bytes for the signature, so a
  // launcher reaching that far would push the header beyond the search.
  if (launcherSize >= kSignatureSearchLimit) {
    throw BuildError("launcher " + Quoted(o.launcher) + " is " + std::to_string(launcherSize) +
                     " bytes; it must be smaller than 10 MiB (" +
                     std::to_string(kSignatureSearchLimit) +
                     " bytes), as the launcher searches only that far for its payload");
  }
  // The whole launcher, under 10 MiB, is held in memory both to scan it and to write it out.
  std::vector<char> launcher(static_cast<std::size_t>(launcherSize));
  {
    std::ifstream in = OpenInput("launcher", o.launcher);
    in.read(launcher.data(), static_cast<std::streamsize>(launcher.size()));
    if (static_cast<std::uint64_t>(in.gcount()) != launcherSize) {
      throw BuildError("cannot read launcher " + Quoted(o.launcher));
    }
  }
  // A byte-by-byte scan for the signature anywhere in the launcher, since a copy inside it would
  // be found before the real header that follows it.
  for (std::size_t i = 0; i + kSignatureLength <= launcher.size(); ++i) {
    std::size_t k = 0;
    while (k < kSignatureLength &&
           static_cast<unsigned char>(launcher[i + k]) == SignatureByte(k)) {
      ++k;
    }
    if (k == kSignatureLength) {
      throw BuildError("launcher " + Quoted(o.launcher) +
                       " holds the data segment signature at offset " + std::to_string(i) +
                       "; the launcher would take it for the start of its payload");
    }
  }
  const std::uint64_t engineSize = SizeOf("engine", o.engine);
  const std::uint64_t luaSize = SizeOf("Lua library", o.lua);
  const std::uint64_t dataSize = SizeOf("setup data", o.data);

  // The header goes right after the launcher, or at kSignatureSearchStart when the launcher is
  // shorter, in which case zero bytes fill the gap.
  const std::uint64_t signatureAt = std::max<std::uint64_t>(launcherSize, kSignatureSearchStart);
  // Every part is sized before anything is written, so the total can be stored in the header. The
  // 8 counts the Lua size field, and the setup data has no size field because it ends the file.
  const std::uint64_t totalSize = signatureAt + kHeaderSize + engineSize + 8 + luaSize + dataSize;

  const fs::path target(o.output);
  std::random_device random;
  // The temporary file is hidden, sits in the output's own folder so the final rename stays within
  // that folder, and carries a random number so two builds of the same output do not share it.
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".mksetup-" +
                                                std::to_string(random()) + ".tmp");
  // Deletes the temporary file whenever Build leaves by an exception. keep is set only after the
  // rename has succeeded.
  struct TempGuard {
    fs::path path;
    bool keep = false;
    ~TempGuard() {
      std::error_code ec;
      if (!keep) fs::remove(path, ec);
    }
  } guard{temp};

  // trunc empties any leftover file that has the same name.
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  if (!out) {
    throw BuildError("cannot create " + Quoted(o.output) + ": " + std::strerror(errno));
  }
  out.write(launcher.data(), static_cast<std::streamsize>(launcher.size()));
  const std::vector<char> padding(static_cast<std::size_t>(signatureAt - launcherSize), '\0');
  out.write(padding.data(), static_cast<std::streamsize>(padding.size()));
  // The signature bytes come first, then byte 16 holds the multi-segment flag and byte 17 the
  // compression type; all 18 bytes are written.
  char header[18];
  for (std::size_t k = 0; k < kSignatureLength; ++k)
    header[k] = static_cast<char>(SignatureByte(k));
  header[16] = o.multiSegment ? 1 : 0;
  header[17] = static_cast<char>(o.compression);
  out.write(header, sizeof header);
  // Then come, each through WriteLe64 where a number is needed: the total size, the engine size,
  // the engine with its first kScrambledHeadSize bytes XORed, the Lua size, the Lua library, and
  // the setup data unchanged.
  WriteNumber(out, totalSize);
  WriteNumber(out, engineSize);
  CopyInto(out, "engine", o.engine, engineSize, kScrambledHeadSize);
  WriteNumber(out, luaSize);
  CopyInto(out, "Lua library", o.lua, luaSize, 0);
  CopyInto(out, "setup data", o.data, dataSize, 0);
  out.close();
  // Close flushes the buffer, so a late write error shows up here, and the stream's failure bits
  // also keep any error from the earlier writes.
  if (!out) throw BuildError("cannot write " + Quoted(o.output) + ": " + std::strerror(errno));

  std::error_code ec;
  // The output takes the launcher's permission bits, so an executable launcher gives an executable
  // setup file. Errors here are not reported, because the rename reuses ec and clears it on
  // success.
  fs::permissions(temp, fs::status(fs::path(o.launcher)).permissions(), ec);
  // If this fails, the guard still removes the temporary file.
  fs::rename(temp, target, ec);
  if (ec) throw BuildError("cannot write " + Quoted(o.output) + ": " + ec.message());
  guard.keep = true;

  // The setup data offset is totalSize - dataSize because the data is the last part of the file.
  std::cout << "mksetup: wrote " << o.output << " (" << totalSize << " bytes): launcher "
            << launcherSize << " bytes, payload at " << signatureAt << ", engine " << engineSize
            << " bytes, Lua library " << luaSize << " bytes, setup data " << dataSize
            << " bytes at offset " << (totalSize - dataSize) << "\n";
  return totalSize;
}

// Accepts one to three decimal digits up to 255. For example, "042" gives 42, "256" passes the
// length check but fails the range check, "1000" fails the length check, and signs or spaces are
// refused.
bool ParseCompression(const std::string& text, unsigned* value) {
  if (text.empty() || text.size() > 3) return false;
  unsigned v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 255) return false;
  *value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Every argument error goes through here: it prints the message and a hint, then returns
  // kExitUsage.
  auto fail = [](const std::string& message) {
    std::cerr << "mksetup: " << message << "\n"
              << "Run 'mksetup --help' for usage.\n";
    return kExitUsage;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the value and skips past it, returning false when the option is
    // the last argument. The value is taken as is, even when it starts with a dash.
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    // Help takes effect as soon as it is seen, even after other options, and exits with kExitBuilt
    // without building anything.
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return kExitBuilt;
    } else if (a == "--launcher") {
      // A repeated option overwrites the earlier value.
      if (!value(&o.launcher)) return fail("--launcher needs a file");
    } else if (a == "--engine") {
      if (!value(&o.engine)) return fail("--engine needs a file");
    } else if (a == "--lua") {
      if (!value(&o.lua)) return fail("--lua needs a file");
    } else if (a == "--data") {
      if (!value(&o.data)) return fail("--data needs a file");
    } else if (a == "-o" || a == "--output") {
      if (!value(&o.output)) return fail(a + " needs a file");
    } else if (a == "--multi-segment") {
      o.multiSegment = true;
    } else if (a == "--compression") {
      std::string text;
      if (!value(&text) || !ParseCompression(text, &o.compression)) {
        return fail("--compression needs a number from 0 to 255");
      }
    } else {
      return fail("unknown argument '" + a + "'");
    }
  }
  // Collects every empty required option in order. With only --launcher and -o given, the message
  // reads "missing --engine, --lua, --data".
  std::string missing;
  for (auto [name, value] : {std::pair<const char*, const std::string*>{"--launcher", &o.launcher},
                             {"--engine", &o.engine},
                             {"--lua", &o.lua},
                             {"--data", &o.data},
                             {"-o", &o.output}}) {
    if (value->empty()) missing += std::string(missing.empty() ? "" : ", ") + name;
  }
  if (!missing.empty()) return fail("missing " + missing);
  try {
    Build(o);
  } catch (const BuildError& e) {
    std::cerr << "mksetup: " << e.message() << "\n";
    return kExitFailed;
  } catch (const std::exception& e) {
    std::cerr << "mksetup: " << e.what() << "\n";
    return kExitFailed;
  }
  return kExitBuilt;
}
