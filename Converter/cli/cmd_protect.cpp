// `vellagard protect` and `vellagard unprotect`: one protected image file at a time.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/terminal.h"
#include "core/protected_file.h"
#include "core/text.h"
#include "core/utf8_path.h"
#include "settings/domain_name.h"

namespace vg::cli {
namespace {

// Used by both commands. For unprotect, source is the protected file and target is the recovered
// image.
struct ProtectOptions {
  std::string domain;
  std::string source;
  std::string target;
};

// The --domain text as the host name a browser reports (see NormalizeDomainName); empty
// for none. False, after a message, when the text holds no usable host name.
bool CheckedDomain(const std::string& typed, std::string& domain) {
  // Cleared first, so a blank --domain yields an empty name, which means keyless.
  domain.clear();
  if (IsBlankText(typed)) return true;
  const DomainNameResult checked = NormalizeDomainName(typed);
  if (!checked.ok) {
    std::fprintf(stderr, "vellagard: --domain: %s\n", checked.message.c_str());
    return false;
  }
  domain = checked.name;
  return true;
}

// Explains why WriteProtectedImageFile refused, by looking at the inputs again.
Failure WhyProtectFailed(const ProtectOptions& o) {
  // The checks run in order and the first that applies is reported. A filesystem error in exists
  // also counts as "no such file".
  std::error_code ec;
  const auto source = PathFromUtf8(o.source);
  const auto target = PathFromUtf8(o.target);
  auto image = [&o](const char* reason) { return Failure{o.source, EFileRole::kImage, reason}; };
  if (!std::filesystem::exists(source, ec)) return image("no such file");
  if (!std::filesystem::is_regular_file(source, ec)) return image("not a regular file");
  const auto size = std::filesystem::file_size(source, ec);
  if (ec) return image("cannot read the file size");
  if (size == 0) return image("the file is empty");
  if (size > static_cast<std::uintmax_t>(kMaxProtectedSourceLength)) {
    return image("the file is 2 GiB or larger, which protected image files cannot hold");
  }
  // A bare file name such as "out.bin" has no parent, so the current folder is checked.
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  Failure written{o.target, EFileRole::kProtectedFile,
                  "cannot write the file (no permission, disk full, or the source could not be "
                  "read)"};
  // Only a missing folder gets its own reason; every other write failure keeps the general text.
  if (!std::filesystem::is_directory(folder, ec))
    written.reason = "the target folder does not exist";
  return written;
}

}  // namespace

// Each subcommand gets its own options object, so protect and unprotect values never mix.
void AddProtectCommands(CLI::App& app, EExitCode& exitCode) {
  auto protect_opts = std::make_shared<ProtectOptions>();
  CLI::App* protect =
      app.add_subcommand("protect", "Write one protected image file from an image file.");
  protect->add_option("--domain", protect_opts->domain,
                      "Lock the file to this web domain (default: keyless)");
  protect->add_option("SOURCE", protect_opts->source, "Image file to protect")->required();
  protect->add_option("TARGET", protect_opts->target, "Protected image file to write")->required();
  protect->callback([protect_opts, &exitCode] {
    const auto& o = *protect_opts;
    std::string domain;
    // An unusable domain gives exit status 2 before any file is read or written.
    if (!CheckedDomain(o.domain, domain)) {
      exitCode = EExitCode::kUsage;
      return;
    }
    if (WriteProtectedImageFile(PathFromUtf8(o.source), PathFromUtf8(o.target), domain)) {
      exitCode = EExitCode::kOk;
      return;
    }
    // The inputs are examined again only after the write has refused, so this explanation costs
    // nothing on success.
    ReportFailure(WhyProtectFailed(o));
    exitCode = EExitCode::kFailed;
  });

  auto unprotect_opts = std::make_shared<ProtectOptions>();
  CLI::App* unprotect =
      app.add_subcommand("unprotect", "Recover the original image from a protected image file.");
  unprotect->add_option("--domain", unprotect_opts->domain,
                        "Refuse a domain-locked file unless it is locked to this domain");
  unprotect->add_option("SOURCE", unprotect_opts->source, "Protected image file")->required();
  unprotect->add_option("TARGET", unprotect_opts->target, "Image file to write")->required();
  unprotect->callback([unprotect_opts, &exitCode] {
    const auto& o = *unprotect_opts;
    std::string domain;
    if (!CheckedDomain(o.domain, domain)) {
      exitCode = EExitCode::kUsage;
      return;
    }
    const UnprotectResult r =
        ReadProtectedImageFile(PathFromUtf8(o.source), PathFromUtf8(o.target), domain);
    if (r.error == EUnprotectError::kNone) {
      exitCode = EExitCode::kOk;
      return;
    }
    // Only a target that cannot be written blames the target file; every other error names the
    // protected source.
    ReportFailure(
        r.error == EUnprotectError::kCannotWriteTarget
            ? Failure{o.target, EFileRole::kRecoveredImage, DescribeUnprotectError(r.error)}
            : Failure{o.source, EFileRole::kProtectedFile, DescribeUnprotectError(r.error)});
    exitCode = EExitCode::kFailed;
  });
}

}  // namespace vg::cli
