#include "run/conversion_run.h"

#include <exception>
#include <memory>
#include <vector>

#include "copies/image_copies.h"
#include "core/atomic_file.h"
#include "core/product_files.h"
#include "core/protected_file.h"
#include "core/utf8_path.h"
#include "pages/gallery_page.h"
#include "pages/page_file.h"
#include "settings/presentation_style.h"

namespace vg {
namespace {

const char* const kErrorInputFile = "Error converting input file!\n\n";

std::string Confirmation(std::size_t count) {
  return "You are about to convert " + std::to_string(count) +
         " image file(s).\nNote that files in the target folder will be overwritten!\n\n"
         "Are you sure you want to continue?";
}

// One run, step by step. A failure names one file (m_failedPath) and ends the writing;
// a stop request is honoured only between images.
class CRun {
 public:
  CRun(const ConversionInput& input, IRunProgress& progress)
      : m_in(input), m_progress(progress), m_style(StyleOf(input.settings.PresentationStyle)),
        m_target(PathFromUtf8(input.settings.Target)) {}

  bool MayWriteGallery();
  bool WriteSecondImage();
  bool Confirm() { return m_progress.AskYesNo(Confirmation(m_in.images.size())); }
  void BeginRunning();
  void WriteFiles();
  void EndRunning();
  ERunOutcome Report();

 private:
  void WriteImage(std::size_t index);
  bool WriteCopies(const CImageItem& item, const std::vector<CopySize>& plan,
                   std::vector<FrameCopy>& made, std::size_t& encoded);
  void Advance();
  void WriteSlideshowPage();
  void WriteGalleryPage();
  void CopyViewerFiles();
  bool Failed() const { return !m_failedPath.empty(); }

  const ConversionInput& m_in;
  IRunProgress& m_progress;
  const Style m_style;
  const std::filesystem::path m_target;
  std::unique_ptr<CImageItem> m_second;  // Image to image: the picture shown on hover
  bool m_stopped = false;
  std::vector<std::vector<CopySize>> m_plans;  // each image's copies, planned at the start
  FrameCopies m_copies;                        // each image's copies, as made
  std::vector<std::string> m_captions;         // each image's caption, for the gallery
  std::vector<CopySize> m_secondPlan;          // the second picture's copies
  std::vector<FrameCopy> m_secondCopies;
  int m_position = 0;        // images and copies handled so far
  std::string m_failedPath;  // the file named in the error message, empty while none failed
  std::string m_failureDetail;
};

// A gallery page never replaces an index.html of someone else's, unless every file is to
// be rewritten: the run then ends before it writes anything.
bool CRun::MayWriteGallery() {
  if (!m_in.settings.Gallery || m_in.existing == EExistingFile::kReplace) return true;
  const auto page = m_target / kGalleryPageName;
  if (MayWriteGalleryPage(page)) return true;
  m_progress.ShowMessage(PathToUtf8(page) +
                             "\n\nThis file was not written by this program and is not replaced. "
                             "Remove it, or choose another target folder.",
                         EMessageIcon::kError);
  return false;
}

// Image to image: the second picture's protected file is written before the question, so a
// picture that cannot be read is reported before anything is asked.
bool CRun::WriteSecondImage() {
  if (m_style != Style::Image2Image) return true;
  const std::string& file = m_in.settings.Image2ImageFile;
  m_second = CreateImageItem(file);
  bool ok = m_second->m_nFileSize64 > 0 && m_second->m_nWidth > 0 && m_second->m_nHeight > 0;
  ok = ok && UpdateProtectedImageFile(PathFromUtf8(m_second->GetFullPath()),
                                      m_target / PathFromUtf8(m_second->m_strProtectedName),
                                      m_in.domainKey, m_in.existing) != EFileUpdate::kFailed;
  if (!ok) m_progress.ShowMessage("Error converting image file!\n\n" + file, EMessageIcon::kError);
  return ok;
}

// The ladder of the settings; a stored ladder that does not read is the default one.
std::vector<int> CopyLadder(const ConverterSettings& settings) {
  std::vector<int> ladder;
  std::string error;
  if (!settings.MakeCopies || !ImageCopiesAvailable()) return ladder;
  if (!ParseCopyWidths(settings.CopyWidths, ladder, error)) {
    ParseCopyWidths(kDefaultCopyWidths, ladder, error);
  }
  return ladder;
}

void CRun::BeginRunning() {
  m_progress.SetRunning(true);
  // The progress counts each image and each copy it is to get.
  const std::vector<int> ladder = CopyLadder(m_in.settings);
  std::size_t steps = m_in.images.size();
  m_plans.resize(m_in.images.size());
  m_copies.resize(m_in.images.size());
  m_captions.resize(m_in.images.size());
  for (std::size_t i = 0; i < m_in.images.size() && !ladder.empty(); ++i) {
    m_plans[i] = PlanImageCopies(m_in.images[i], ladder);
    steps += m_plans[i].size();
  }
  if (m_second && !ladder.empty()) {
    m_secondPlan = PlanImageCopies(*m_second, ladder);
    steps += m_secondPlan.size();
  }
  m_progress.SetProgressRange(static_cast<int>(steps));
  m_progress.SetProgressPosition(0);
  // What a killed earlier run left in the folder: only the writer's own temporary files
  // that no running writer holds.
  RemoveStaleTemporaryFiles(m_target);
}

// The images in list order, then, after a complete loop, the slideshow page and the viewer
// script. An unexpected error ends the run like a failure; whatever was written stays.
void CRun::WriteFiles() {
  std::size_t i = 0;
  try {
    // Image to image: the second picture's copies, named on every page.
    std::size_t encoded = 0;
    if (m_second) WriteCopies(*m_second, m_secondPlan, m_secondCopies, encoded);
    for (; !Failed() && !m_stopped && i < m_in.images.size(); ++i) WriteImage(i);
    if (m_stopped || Failed()) return;
    if (m_style == Style::Slideshow) WriteSlideshowPage();
    if (!Failed() && m_in.settings.Gallery) WriteGalleryPage();
    if (!Failed()) CopyViewerFiles();
  } catch (const std::exception& e) {
    m_failedPath = i < m_in.images.size() ? m_in.images[i].GetFullPath() : m_in.settings.Target;
    m_failureDetail = e.what();
  }
}

// One image: its protected file, its smaller copies and, except in a slideshow, its page;
// then the progress and the pause where Stop arrives.
void CRun::WriteImage(std::size_t index) {
  const CImageItem& item = m_in.images[index];
  m_progress.OnImageStarting(index, item);
  const std::string source = item.GetFullPath();
  const EFileUpdate image = UpdateProtectedImageFile(
      PathFromUtf8(source), m_target / PathFromUtf8(item.m_strProtectedName), m_in.domainKey,
      m_in.existing);
  EFileUpdate page = EFileUpdate::kUnchanged;
  bool copyWritten = false;
  if (image == EFileUpdate::kFailed) {
    m_failedPath = source;
  } else {
    std::size_t encoded = 0;
    copyWritten = WriteCopies(item, m_plans[index], m_copies[index], encoded);
    if (!Failed() && !m_plans[index].empty()) {
      m_progress.OnCopiesFinished(index, encoded, m_copies[index].size());
    }
  }
  if (!Failed() && m_style != Style::Slideshow) {
    std::vector<const CImageItem*> frames{&item};
    if (m_second) frames.push_back(m_second.get());
    const std::vector<std::string> captions = ReadFrameCaptions(m_in.settings, frames);
    if (m_in.settings.Gallery) m_captions[index] = captions.front();
    page = UpdatePage(m_in.pageTemplate, m_in.settings,
                      m_target / PathFromUtf8(item.m_strBaseName + ".html"), frames, m_in.existing,
                      captions, {m_copies[index], m_secondCopies});
    if (page == EFileUpdate::kFailed) m_failedPath = source;
  }
  if (!Failed()) {
    m_progress.OnImageFinished(
        index, item,
        image == EFileUpdate::kWritten || page == EFileUpdate::kWritten || copyWritten);
  }
  Advance();
  m_stopped = m_progress.PumpMessages();
}

// The image's smaller copies, made before its page, which names them. True when one was
// written. A picture the libraries cannot read keeps only its original, with a warning.
bool CRun::WriteCopies(const CImageItem& item, const std::vector<CopySize>& plan,
                       std::vector<FrameCopy>& made, std::size_t& encoded) {
  if (plan.empty()) return false;
  CopiesRequest request;
  request.targetFolder = m_target;
  request.key = m_in.domainKey;
  request.existing = m_in.existing;
  request.onCopyDone = [this] { Advance(); };
  const CopiesOutcome outcome = UpdateImageCopies(item, plan, request);
  if (!outcome.failedPath.empty()) {
    m_failedPath = outcome.failedPath;
    return false;
  }
  if (!outcome.warning.empty()) m_progress.OnWarning(outcome.warning);
  bool written = false;
  for (const MadeCopy& copy : outcome.copies) {
    made.push_back({copy.protectedName, copy.size.width, copy.size.height});
    written = written || copy.update == EFileUpdate::kWritten;
  }
  encoded = outcome.encoded;
  return written;
}

void CRun::Advance() { m_progress.SetProgressPosition(++m_position); }

void CRun::WriteSlideshowPage() {
  std::vector<const CImageItem*> frames;
  frames.reserve(m_in.images.size());
  for (const auto& item : m_in.images.items()) frames.push_back(item.get());
  const auto page = m_target / kSlideshowPageName;
  m_captions = ReadFrameCaptions(m_in.settings, frames);
  if (UpdatePage(m_in.pageTemplate, m_in.settings, page, frames, m_in.existing, m_captions,
                 m_copies) == EFileUpdate::kFailed) {
    m_failedPath = PathToUtf8(page);
  }
}

// One link box per image in list order, each with the image's caption and copies.
void CRun::WriteGalleryPage() {
  std::vector<GalleryEntry> entries;
  entries.reserve(m_in.images.size());
  for (std::size_t i = 0; i < m_in.images.size(); ++i) {
    const CImageItem& item = m_in.images[i];
    entries.push_back({&item, m_captions[i], m_copies[i], GalleryLink(m_in.settings, item, i)});
  }
  const auto page = m_target / kGalleryPageName;
  if (UpdateGalleryPage(m_in.settings, entries, page, m_in.existing) == EFileUpdate::kFailed) {
    m_failedPath = PathToUtf8(page);
  }
}

// The viewer's script and style sheet. A run that made copies writes the light viewer as
// vgi.js, with its decoders beside it in a file of their own: the phone that gets a copy
// is spared their bytes, and the pages that need them (a TIFF or an animated GIF without
// copies, perhaps from an earlier run) load them. A run without copies writes the whole
// viewer, one file. A missing installed file is named as such: that is the file the
// user must repair.
void CRun::CopyViewerFiles() {
  bool copies = !m_secondCopies.empty();
  for (const auto& made : m_copies) copies = copies || !made.empty();
  struct ViewerFile {
    const char* installed;
    const char* written;
  };
  std::vector<ViewerFile> files = {
      {copies ? kLightViewerScriptName : kViewerScriptName, kViewerScriptName},
      {kViewerStyleName, kViewerStyleName}};
  if (copies) files.push_back({kViewerDecodersName, kViewerDecodersName});
  for (const auto& [name, written] : files) {
    const auto installed = m_in.programFolder / name;
    const auto copy = m_target / written;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(installed, ec)) {
      m_failedPath = PathToUtf8(installed);
    } else if (CopyFileAtomically(installed, copy, m_in.existing) == EFileUpdate::kFailed) {
      m_failedPath = PathToUtf8(copy);
    }
    if (Failed()) return;
  }
}

// The inputs are enabled again before the closing message is shown.
void CRun::EndRunning() {
  m_second.reset();
  m_progress.SetRunning(false);
}

ERunOutcome CRun::Report() {
  if (m_stopped) {
    m_progress.ShowMessage("Aborted!", EMessageIcon::kWarning);
    return ERunOutcome::kAborted;
  }
  if (!Failed()) {
    m_progress.ShowMessage("Done.", EMessageIcon::kInformation);
    if (m_in.settings.OpenTargetFolderOnCompletion) m_progress.OpenFolder(m_in.settings.Target);
    return ERunOutcome::kDone;
  }
  std::string message = kErrorInputFile + m_failedPath;
  if (!m_failureDetail.empty()) message += "\n\n" + m_failureDetail;
  m_progress.ShowMessage(message, EMessageIcon::kError);
  return ERunOutcome::kFailed;
}

}  // namespace

ERunOutcome StartConversion(const ConversionInput& input, IRunProgress& progress) {
  CRun run(input, progress);
  if (!run.MayWriteGallery()) return ERunOutcome::kRefused;
  if (!run.WriteSecondImage()) return ERunOutcome::kFailed;
  if (!run.Confirm()) return ERunOutcome::kDeclined;
  run.BeginRunning();
  run.WriteFiles();
  run.EndRunning();
  return run.Report();
}

}  // namespace vg
