// `vellagard convert`: the whole conversion run from the command line.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/terminal.h"
#include "copies/image_copies.h"
#include "core/image_list.h"
#include "core/image_metadata.h"
#include "core/platform.h"
#include "core/product_files.h"
#include "core/utf8_path.h"
#include "pages/page_builder.h"
#include "pages/server_rules.h"
#include "run/conversion_run.h"
#include "settings/domain_name.h"
#include "settings/form_rules.h"
#include "settings/page_colour.h"
#include "settings/settings.h"

namespace vg::cli {
namespace {

// The --frame names of the three fixed link targets, by stored frame number; any other
// name is a frame of that name.
const char* const kFrameOptionNames[StoredValue(LinkFrame::Other)] = {"self", "top", "blank"};

// Every default is the desktop program's first-start default, so both write the same
// pages from the same choices.
struct ConvertOptions {
  // Each string option gets the default in the same text form the command line takes.
  // ReadSettingOptions and ReadFormFields then read the defaults back exactly as they read typed
  // values, so a run with no options matches the desktop defaults.
  ConvertOptions() {
    const ConverterSettings defaults;
    style = StyleOptionName(StyleOf(defaults.PresentationStyle));
    link = defaults.Link;
    // A fixed target becomes its name from kFrameOptionNames, found by the stored frame number.
    // For example, a stored Frame of 1 gives "top", and ReadSettingOptions maps "top" back to 1.
    // Only the Other case carries the stored frame name itself.
    frame = FrameOf(defaults.Frame) == LinkFrame::Other
                ? defaults.OtherFrame
                : kFrameOptionNames[StoredValue(FrameOf(defaults.Frame))];
    message = defaults.Text2ImageMessage;
    // Numbers stay text, like the form's fields, so CheckForm judges a typed --delay or --border
    // exactly as it judges these defaults.
    delay = std::to_string(defaults.SlideshowDelay);
    loading = defaults.MessageLoading;
    status = defaults.MessageStatus;
    background = FormatPageColour(defaults.BackColor);
    textColor = FormatPageColour(defaults.TextColor);
    border = std::to_string(defaults.BorderWidth);
    // The default ladder fills widths while widthsGiven stays false. That keeps the missing-copies
    // warning in ReadSettingOptions for a --widths the user actually typed.
    widths = defaults.CopyWidths;
  }
  std::vector<std::string> inputs;
  std::string target;
  std::string style;
  std::string link;
  std::string frame;
  std::string message;
  std::string secondImage;
  std::string delay;
  std::string loading;
  std::string status;
  std::string background;
  std::string textColor;
  std::string border;
  std::string watermark;
  bool watermarkInFiles = false;
  std::string alt;
  std::string domain;
  std::string widths;
  // Set by the --widths option's each callback, not by parsing the value.
  bool widthsGiven = false;
  bool gallery = false;
  std::string galleryTitle;
  // ReadSettingOptions turns this into the Zoom setting: "tiles" gives true, and any other value
  // gives false.
  std::string zoom = "tiles";
  int largest = 0;  // 0: no largest size
  bool sharePreview = false;
  std::string shareUrl;
  std::string serverRules;
  bool open = false;
  bool yes = false;
  bool verbose = false;
  bool quiet = false;
  bool force = false;
  int jobs = 0;  // 0: one worker for each processor this process may use
};

// The --style names, in the order of the stored style numbers.
std::vector<std::string> StyleOptionNames() {
  // Index i of the result is stored style number i, so --style names and stored numbers stay in
  // step. The list also feeds the IsMember check on --style.
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < kStyleCount; ++i) names.emplace_back(StyleOptionName(StyleOf(i)));
  return names;
}

// The command line's side of a run: messages on the terminal, the question on the
// terminal (or answered by --yes), a progress bar on stderr, Ctrl-C as Stop.
class CTerminalProgress : public IRunProgress {
 public:
  // The bar is drawn only when stderr is a terminal and neither --verbose nor --quiet is set.
  // Redirected stderr never receives the carriage-return redraws.
  CTerminalProgress(const ConvertOptions& o, std::size_t imageCount)
      : m_options(o), m_bar(StderrIsTerminal() && !o.verbose && !o.quiet), m_images(imageCount) {}

  bool AskYesNo(const std::string& text) override {
    // With --yes, every question is answered Yes without reading stdin. Convert refuses earlier
    // when stdin is not a terminal and --yes is missing.
    if (m_options.yes) return true;
    std::fprintf(stderr, "%s [Y/n] ", text.c_str());
    std::fflush(stderr);
    std::string answer;
    // End of input or a read error counts as No.
    if (!std::getline(std::cin, answer)) return false;
    const std::string a = TrimText(answer);
    // A bare Enter is Yes, the capital default in [Y/n]. Any other text, such as "n" or "ok", is
    // No.
    return a.empty() || a == "y" || a == "Y" || a == "yes" || a == "Yes" || a == "YES";
  }

  void SetRunning(bool) override {}
  // m_total also marks a bar line as started: ShowMessage sets it back to 0 once it has ended that
  // line.
  void SetProgressRange(int maximum) override { m_total = maximum; }
  void SetProgressPosition(int position) override {
    m_done = position;
    if (m_bar) DrawBar();
  }
  // Only the file name is shown, in the bar's name column.
  void OnImageStarting(std::size_t index, const CImageItem& item) override {
    (void)index;
    m_current = item.m_strFileName;
    if (m_bar) DrawBar();
  }
  void OnImageFinished(std::size_t index, const CImageItem& item, bool written) override {
    if (m_options.verbose) {
      // The index is shown 1-based, so the third image of ten prints [3/10].
      std::fprintf(stderr, "[%zu/%zu] %s: %s\n", index + 1, m_images, item.GetFullPath().c_str(),
                   written ? "written" : "unchanged");
    }
  }
  void OnWarning(const std::string& text) override {
    if (m_options.quiet) return;
    // The bar line has no line break of its own. Without this newline, the warning would continue
    // on the bar's line.
    if (m_bar && m_total > 0) std::fputc('\n', stderr);
    std::fprintf(stderr, "vellagard: warning: %s\n", text.c_str());
  }
  // Reports Ctrl-C as recorded by the handler that Convert installs before starting the run.
  bool PumpMessages() override { return InterruptRequested(); }
  void ShowMessage(const std::string& text, EMessageIcon icon) override {
    // Ends the bar line once. Resetting m_total keeps later messages from adding more blank lines.
    if (m_bar && m_total > 0) {
      std::fputc('\n', stderr);
      m_total = 0;
    }
    // Information, such as the final report, goes to stdout and is dropped by --quiet. Every other
    // message goes to stderr even with --quiet, which prints errors only.
    if (icon == EMessageIcon::kInformation) {
      if (!m_options.quiet) std::fprintf(stdout, "%s\n", text.c_str());
    } else {
      std::fprintf(stderr, "vellagard: %s\n", text.c_str());
    }
  }
  void OpenFolder(const std::string& folder) override {
    // A failure to open the folder is only reported; it does not change the exit status.
    if (!OpenInFileManager(folder)) {
      std::fprintf(stderr, "vellagard: %s: could not open a file manager\n", folder.c_str());
    }
  }

 private:
  void DrawBar() {
    constexpr int kWidth = 30;
    // The bar is 30 cells wide. For example, 5 done of 20 gives 5*30/20 = 7 hashes and 23 dots. A
    // zero range gives an empty bar instead of a division by zero.
    const int filled = m_total > 0 ? m_done * kWidth / m_total : 0;
    std::string name = m_current;
    // Names longer than 40 bytes are cut to 37 plus "...", so at most 40. The %-40s padding then
    // overwrites whatever a longer earlier name left on the line.
    if (name.size() > 40) name = name.substr(0, 37) + "...";
    // The leading carriage return redraws the bar in place on the same line.
    std::fprintf(stderr, "\r[%s%s] %d/%d %-40s", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), m_done, m_total, name.c_str());
    std::fflush(stderr);
  }

  // Held by reference, so the options must outlive this object. In Convert, both live until the
  // function returns.
  const ConvertOptions& m_options;
  bool m_bar;
  std::size_t m_images;
  int m_total = 0;  // the progress range: the images and the copies they get
  int m_done = 0;
  std::string m_current;
};

// The options as the form's texts: --message serves both text styles, the frame name is
// the --frame value kept when it names no fixed target, and the one --domain given is
// the whole domain list.
FormFields ReadFormFields(const ConvertOptions& o, const ConverterSettings& s) {
  // The settings-based fields are taken from s, so this must run after ReadSettingOptions has
  // filled s from the options.
  FormFields fields;
  fields.link = o.link;
  fields.frameName = s.OtherFrame;
  fields.text2ImageMessage = o.message;
  fields.image2TextMessage = o.message;
  fields.delay = o.delay;
  fields.options.loadingMessage = o.loading;
  fields.options.statusMessage = o.status;
  fields.options.watermark = o.watermark;
  fields.options.watermarkInFiles = o.watermarkInFiles;
  fields.options.borderWidth = o.border;
  fields.options.openTargetFolder = o.open;
  // Index 0 selects the single entry of the domain list that CheckOptions builds when a domain is
  // locked; -1 selects none.
  fields.options.domainIndex = s.DomainLock ? 0 : -1;
  fields.options.targetFolder = o.target;
  fields.options.makeCopies = s.MakeCopies;
  fields.options.gallery = s.Gallery;
  fields.options.galleryTitle = s.GalleryTitle;
  fields.options.zoom = s.Zoom;
  // Largest was already range-checked; it goes back to text like the form's other number fields.
  fields.options.largest = std::to_string(s.Largest);
  fields.options.sharePreview = o.sharePreview;
  return fields;
}

// A refused command line: its message on stderr, false for the caller to pass on.
bool Refuse(const std::string& text) {
  // Always returns false, so callers can write return Refuse(...) to refuse and stop in one step.
  std::fprintf(stderr, "vellagard: %s\n", text.c_str());
  return false;
}

// The options that become settings directly, over the defaults, and the domain as the
// browser reports the host, so the files show on that site. False after a message when
// an option is refused.
bool ReadSettingOptions(const ConvertOptions& o, ConverterSettings& s, std::string& domain) {
  // IsMember lets only listed names through, so exactly one style matches. A style that is somehow
  // unmatched keeps the default.
  for (std::int32_t i = 0; i < kStyleCount; ++i) {
    if (o.style == StyleOptionName(StyleOf(i))) s.PresentationStyle = i;
  }
  // Starts at Other, and only an exact match of a fixed name replaces it. For example, "--frame
  // top" gives 1, while "--frame main" or "Top" stays Other with that text as the frame name.
  s.Frame = StoredValue(LinkFrame::Other);
  for (std::int32_t i = 0; i < StoredValue(LinkFrame::Other); ++i) {
    if (o.frame == kFrameOptionNames[i]) s.Frame = i;
  }
  if (FrameOf(s.Frame) == LinkFrame::Other) s.OtherFrame = o.frame;
  if (!ParsePageColour(o.background, s.BackColor)) {
    return Refuse("--background: '" + o.background + "' is not a colour of the form RRGGBB");
  }
  if (!ParsePageColour(o.textColor, s.TextColor)) {
    return Refuse("--text-color: '" + o.textColor + "' is not a colour of the form RRGGBB");
  }
  // Cleaned as a caption read from a file; a blank text leaves the files' own.
  s.Caption = CleanCaptionText(o.alt);
  // The second image is stored as an absolute path so it no longer depends on the current folder.
  // If that conversion fails, the trimmed text is kept as typed.
  if (!o.secondImage.empty()) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(PathFromUtf8(TrimText(o.secondImage)), ec);
    s.Image2ImageFile = ec ? TrimText(o.secondImage) : PathToUtf8(absolute);
  }
  // A blank --domain leaves domain empty, which in turn leaves DomainLock false.
  if (!IsBlankText(o.domain)) {
    const DomainNameResult checked = NormalizeDomainName(o.domain);
    if (!checked.ok) return Refuse("--domain: " + checked.message);
    domain = checked.name;
  }
  s.DomainLock = !domain.empty();
  std::vector<int> ladder;
  std::string error;
  // A ladder that parses to no widths turns copies off altogether.
  if (!ParseCopyWidths(o.widths, ladder, error)) return Refuse("--widths: " + error);
  s.MakeCopies = !ladder.empty();
  s.CopyWidths = FormatCopyWidths(ladder);
  s.Gallery = o.gallery;
  s.GalleryTitle = o.galleryTitle;
  s.Zoom = o.zoom == "tiles";
  // --largest has no parser check, so its range is enforced here. The value 0 passes as "none".
  if (!IsValidLargest(o.largest)) {
    return Refuse("--largest: " + std::to_string(o.largest) + " is not a size from " +
                  std::to_string(kMinLargest) + " to " + std::to_string(kMaxLargest) +
                  " pixels (or 0 for none)");
  }
  s.Largest = o.largest;
  // This is only a warning: the run goes on, and pictures above the limit are left out.
  if (s.Largest > 0 && !ImageCopiesAvailable() && !o.quiet) {
    std::fprintf(stderr,
                 "vellagard: warning: --largest: this build makes no copies; pictures larger "
                 "than %d pixels are not published\n",
                 s.Largest);
  }
  // Only a given --share-url is checked. The parser already requires --share-preview with it.
  if (!o.shareUrl.empty() && !NormalizeShareUrl(o.shareUrl, s.ShareUrl, error)) {
    return Refuse("--share-url: " + error);
  }
  // Warns only for an explicit --widths, so the default ladder causes no warning on a build
  // without copies.
  if (s.MakeCopies && o.widthsGiven && !ImageCopiesAvailable() && !o.quiet) {
    std::fprintf(stderr,
                 "vellagard: warning: --widths: smaller copies are not available in this build; "
                 "only the originals are converted\n");
  }
  return true;
}

// The page template and the folder holding the viewer script; false after a message.
bool LoadProductFiles(std::filesystem::path& programFolder, std::string& pageTemplate) {
  // The data files are looked up from the program's own folder. If no folder is found, the message
  // lists what is missing.
  const DataFolderLookup data = FindDataFolder(GetProgramFolder());
  if (data.folder.empty()) {
    std::fprintf(stderr, "vellagard: %s (reinstall the converter)\n",
                 DescribeMissingDataFiles(data).c_str());
    return false;
  }
  // Passed to the run as programFolder; it is the data folder, not necessarily the executable's
  // folder.
  programFolder = data.folder;
  Result<std::string> loaded = LoadPageTemplate(programFolder / kPageTemplateFileName);
  if (!loaded) {
    // Every page would be written empty and the run would still report success.
    Failure failure = loaded.failure();
    failure.reason += "; pages cannot be written without it (reinstall the converter)";
    ReportFailure(failure);
    return false;
  }
  // Moved out only after a successful load, so the caller never receives a partial template.
  pageTemplate = std::move(*loaded);
  return true;
}

// A missing target folder is made, as users of command-line tools expect.
std::optional<Failure> MakeTargetFolder(const std::string& folder) {
  // An empty target or an existing folder needs nothing. create_directories also makes missing
  // parents, so "out/a/b" is made whole.
  std::error_code ec;
  const auto target = PathFromUtf8(TrimText(folder));
  if (target.empty() || std::filesystem::is_directory(target, ec)) return std::nullopt;
  std::filesystem::create_directories(target, ec);
  if (!ec) return std::nullopt;
  // The failure names the folder as typed, not the trimmed path.
  return Failure{folder, EFileRole::kTargetFolder, "cannot be made: " + ec.message()};
}

// The web server's rules asked for with --server-rules, once the folder's files are
// written: Apache's into the folder's .htaccess, nginx's to standard output for the
// author to include (nothing of them belongs in the published folder).
std::optional<Failure> WriteServerRules(const ConvertOptions& o) {
  // nginx rules go to stdout. The flush result is checked so a closed or full output counts as a
  // failure.
  if (o.serverRules == "nginx") {
    std::fputs(NginxServerRules().c_str(), stdout);
    if (std::fflush(stdout) == 0) return std::nullopt;
    return Failure{"(standard output)", EFileRole::kServerRules, "cannot be written"};
  }
  // Without --server-rules, nothing is written and nothing fails.
  if (o.serverRules != "apache") return std::nullopt;
  const auto folder = PathFromUtf8(TrimText(o.target));
  // Any outcome other than kFailed counts as done.
  if (UpdateApacheServerRules(folder) != EFileUpdate::kFailed) return std::nullopt;
  return Failure{PathToUtf8(folder / std::string(kApacheRulesFileName)), EFileRole::kServerRules,
                 "cannot be read or written"};
}

// The form as the window would check it; a contrast warning is printed unless --quiet.
FormCheck CheckOptions(const ConvertOptions& o, ConverterSettings& s, std::size_t imageCount,
                       const std::string& domain) {
  // The list holds the one --domain only when it is locked, matching domainIndex 0 in
  // ReadFormFields.
  const std::vector<std::string> domainList =
      s.DomainLock ? std::vector<std::string>{domain} : std::vector<std::string>{};
  const FormCheck check = CheckForm(s, imageCount, ReadFormFields(o, s), domainList);
  // The contrast warning is printed only when the check passed; a failed check is reported by the
  // caller instead.
  if (check.ok && check.contrast && !o.quiet) {
    std::fprintf(stderr, "vellagard: warning: %s\n",
                 DescribeContrastWarning(*check.contrast).c_str());
  }
  return check;
}

// The refusals come first, before any file is touched: the options, then the inputs, then the need
// for a terminal. Only after them are the data files loaded and the target folder made. Each
// refusal returns the exit code the command's footer lists for it.
EExitCode Convert(const ConvertOptions& o) {
  ConverterSettings s;  // the defaults, never a desktop user's saved choices
  std::string domain;
  if (!ReadSettingOptions(o, s, domain)) return EExitCode::kUsage;
  CImageList images;
  // An input that cannot be added is exit status 1, as in list.
  if (!AddInputs(images, o.inputs)) return EExitCode::kFailed;
  // Without a terminal on stdin, AskYesNo could not be answered. The run is refused here rather
  // than read as No later.
  if (!o.yes && !StdinIsTerminal()) {
    Refuse("no terminal to confirm the conversion on; pass --yes to convert without asking");
    return EExitCode::kUsage;
  }
  std::filesystem::path programFolder;
  std::string pageTemplate;
  if (!LoadProductFiles(programFolder, pageTemplate)) return EExitCode::kFailed;
  if (const std::optional<Failure> failure = MakeTargetFolder(o.target)) {
    ReportFailure(*failure);
    return EExitCode::kFailed;
  }
  const FormCheck check = CheckOptions(o, s, images.size(), domain);
  if (!check.ok) {
    Refuse(check.message);
    return EExitCode::kUsage;
  }

  // progress holds a reference to o, which outlives it because o belongs to the command's
  // callback.
  CTerminalProgress progress(o, images.size());
  // Installed just before the run, whose PumpMessages polls it for Stop.
  InstallInterruptHandler();
  ConversionInput input{s, images, pageTemplate, programFolder, check.domainKey};
  // By default, a file already holding the same content is kept, so its modification time stays.
  input.existing = o.force ? EExistingFile::kReplace : EExistingFile::kKeepIfSame;
  // 0 is passed as given and means one worker per usable processor.
  input.workers = o.jobs;
  const ERunOutcome outcome = StartConversion(input, progress);
  // Server rules are written after a finished run, even one where an image failed. They are not
  // written after a stop, a No, a refused check or a name clash.
  if (outcome == ERunOutcome::kDone || outcome == ERunOutcome::kFailed) {
    // A failure to write the rules turns an otherwise finished run into exit status 1.
    if (const std::optional<Failure> failure = WriteServerRules(o)) {
      ReportFailure(*failure);
      return EExitCode::kFailed;
    }
  }
  // Declined, refused and name-clash runs fall through to exit status 2, the footer's "refused".
  switch (outcome) {
    case ERunOutcome::kDone: return EExitCode::kOk;
    case ERunOutcome::kFailed: return EExitCode::kFailed;
    case ERunOutcome::kAborted: return EExitCode::kStopped;
    case ERunOutcome::kDeclined:
    case ERunOutcome::kRefused:
    case ERunOutcome::kNameClash: break;
  }
  return EExitCode::kUsage;
}

}  // namespace

// The options live in a shared_ptr copied into the callbacks, so they outlive this function until
// parse runs them. exitCode is captured by reference and must outlive the parse, as main's local
// does.
void AddConvertCommand(CLI::App& app, EExitCode& exitCode) {
  auto o = std::make_shared<ConvertOptions>();
  CLI::App* cmd = app.add_subcommand(
      "convert",
      "Convert images into protected image files, a page per image (one page for a slideshow) "
      "and the viewer script, in a target folder.");
  cmd->add_option("INPUT", o->inputs, "Image files, or folders to add with their sub-folders")
      ->required();
  cmd->add_option("-o,--target", o->target, "Target folder (made when missing)")->required();
  // capture_default_str shows the constructor's default in --help.
  cmd->add_option("--style", o->style, "Presentation style")
      ->check(CLI::IsMember(StyleOptionNames()))
      ->capture_default_str();
  cmd->add_option("--link", o->link,
                  "Link style: the address opened by a click; none by default, a plain picture");
  cmd->add_option("--frame", o->frame,
                  "Link style: where the link opens: self, top, blank or a frame name")
      ->capture_default_str();
  cmd->add_option("--message", o->message, "Text to image / image to text styles: the text")
      ->capture_default_str();
  cmd->add_option("--second-image", o->secondImage,
                  "Image to image style: the image shown on hover");
  cmd->add_option("--delay", o->delay, "Slideshow style: milliseconds per image")
      ->capture_default_str();
  cmd->add_option("--loading", o->loading, "Text shown while an image downloads")
      ->capture_default_str();
  cmd->add_option("--status", o->status,
                  "Label shown while the pointer is over an image; none by default");
  cmd->add_option("--background", o->background, "Background and border colour, RRGGBB")
      ->capture_default_str();
  cmd->add_option("--text-color", o->textColor, "Text colour, RRGGBB")->capture_default_str();
  cmd->add_option("--border", o->border, "Border width in pixels")->capture_default_str();
  CLI::Option* watermark = cmd->add_option("--watermark", o->watermark,
                                           "Text drawn across every picture (none when empty)");
  // needs makes --watermark-in-files without --watermark a parse error, exit status 2.
  cmd->add_flag("--watermark-in-files", o->watermarkInFiles,
                "Also draw the watermark into the pixels of every smaller copy and zoom tile "
                "(the viewer then draws it over the originals only, which hold no mark)")
      ->needs(watermark);
  cmd->add_option("--alt", o->alt,
                  "Caption of every picture, in place of the description its file carries "
                  "(XMP, IPTC, EXIF or PNG text)");
  cmd->add_option("--domain", o->domain, "Lock the protected files to this web domain");
  // each runs once per value given, so widthsGiven is true only when --widths appears.
  cmd->add_option("--widths", o->widths,
                  "Widths of the smaller WebP copies made of every picture wider than them "
                  "(protected like the original, named in the page), or none")
      ->capture_default_str()
      ->each([o](const std::string&) { o->widthsGiven = true; });
  cmd->add_flag("--gallery", o->gallery,
                "Also write index.html: a grid of every picture, each opening its page (in a "
                "slideshow, the slideshow at that picture). An index.html this program did not "
                "write is not replaced without --force");
  cmd->add_option("--gallery-title", o->galleryTitle,
                  "The gallery page's title and heading (default: the target folder's name)");
  cmd->add_option("--zoom", o->zoom,
                  "tiles: also a zoom pyramid of WebP tiles (protected like the original, named "
                  "in the page) for each picture with more pixels than its largest copy; none: "
                  "no pyramids")
      ->capture_default_str()
      ->check(CLI::IsMember({"tiles", "none"}));
  // The range is checked in ReadSettingOptions, which gives the message with the allowed bounds.
  cmd->add_option("--largest", o->largest,
                  "No file published larger than this many pixels on its long side: a larger "
                  "picture has no protected original in the target folder, only its WebP copies, "
                  "the largest of this size standing for the picture (0: none)");
  CLI::Option* sharePreview =
      cmd->add_flag("--share-preview", o->sharePreview,
                    "Also write a link card for each page: a plain JPEG of the picture (at most "
                    "1200 pixels wide, with the watermark) and the og: and twitter: lines that "
                    "make a shared link show it. The card is not protected: anyone can take it");
  cmd->add_option("--share-url", o->shareUrl,
                  "The web address of the target folder (https://example.com/photos/): the "
                  "cards' og:image addresses start with it, as most sites need; without it "
                  "they are relative to the page")
      ->needs(sharePreview);
  cmd->add_option("--server-rules", o->serverRules,
                  "Rules that keep other sites from showing the protected files: apache writes "
                  "them into the target folder's .htaccess (other lines kept), nginx prints a "
                  "location block to include in the site's server block")
      ->check(CLI::IsMember({"apache", "nginx"}));
  cmd->add_flag("--open", o->open, "Open the target folder when done");
  cmd->add_flag("-y,--yes", o->yes, "Convert without asking for confirmation");
  CLI::Option* verbose = cmd->add_flag(
      "-v,--verbose", o->verbose,
      "One line per image on stderr instead of the progress bar, saying whether its files "
      "were written or already up to date (unchanged)");
  // excludes makes -q together with -v a parse error.
  cmd->add_flag("-q,--quiet", o->quiet,
                "Print nothing but errors (no progress, no warnings, no \"Done.\")")
      ->excludes(verbose);
  // The 1 to 256 range applies only to a given value; the unset default 0 means automatic.
  cmd->add_option("-j,--jobs", o->jobs,
                  "How many images to convert at once (default: one for each processor the "
                  "program may use; spare workers help make each picture's copies). The "
                  "files written and the messages are the same for any number")
      ->check(CLI::Range(1, 256));
  cmd->add_flag("--force", o->force,
                "Rewrite every file, also those that already hold exactly what would be written "
                "(by default such files are left untouched, so their modification time stays), and "
                "replace an index.html this program did not write");
  cmd->footer(
      "Exit status: 0 done, 1 an image or file could not be written (also when a folder, FIFO "
      "or other file that is not a regular file is in the way of one, or when no copy of the "
      "--largest size can be made of a larger picture), 2 refused (usage, a "
      "style check, declined, two inputs whose files would share a name, an index.html of "
      "another program's), 130 stopped with Ctrl-C.\n");
  // CLI11 runs this after filling the options, only when convert is the chosen subcommand.
  cmd->callback([o, &exitCode] { exitCode = Convert(*o); });
}

}  // namespace vg::cli
