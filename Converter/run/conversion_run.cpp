#include "run/conversion_run.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "copies/image_copies.h"
#include "copies/image_decode.h"
#include "copies/text_mark.h"
#include "copies/zoom_pyramid.h"
#include "core/atomic_file.h"
#include "core/failure.h"
#include "core/image_metadata.h"
#include "core/platform.h"
#include "core/product_files.h"
#include "core/protected_file.h"
#include "core/text.h"
#include "core/utf8_path.h"
#include "pages/gallery_page.h"
#include "pages/page_file.h"
#include "pages/page_icon.h"
#include "run/ordered_workers.h"
#include "settings/presentation_style.h"

namespace vg {
namespace {

// The first line of the closing message's part for the files of one role.
std::string FailureHeading(EFileRole role) {
  switch (role) {
    case EFileRole::kImage: return "Error converting input file!";
    case EFileRole::kSecondImage: return "Error converting image file!";
    case EFileRole::kInstalledViewer: return "Error reading the installed viewer!";
    case EFileRole::kPageTemplate: return "Error reading the page template!";
    case EFileRole::kTargetFolder: return "Error writing into the target folder!";
    default: return std::string("Error writing ") + RoleName(role) + "!";
  }
}

// The run's failures as the closing message tells them: for each role, in the order
// first met, its heading, the files one a line and the first reason given. Input images
// come first: "Error converting input file!" and their source paths.
std::string DescribeRunFailures(std::vector<Failure> failures) {
  std::stable_partition(failures.begin(), failures.end(),
                        [](const Failure& f) { return f.role == EFileRole::kImage; });
  std::string text;
  while (!failures.empty()) {
    const EFileRole role = failures.front().role;
    std::string files;
    std::string reason;
    for (const Failure& f : failures) {
      if (f.role != role) continue;
      files += (files.empty() ? "" : "\n") + f.file;
      if (reason.empty()) reason = f.reason;
    }
    text += (text.empty() ? "" : "\n\n") + FailureHeading(role) + "\n\n" + files;
    if (!reason.empty()) text += "\n\n" + reason;
    failures.erase(std::remove_if(failures.begin(), failures.end(),
                                  [role](const Failure& f) { return f.role == role; }),
                   failures.end());
  }
  return text;
}

// The closing message's note on the originals that carry a GPS position: their protected
// files hold the source's bytes as they are, position included, while the copies and
// tiles carry none. The first few are named.
std::string LocatedOriginalsNote(const std::vector<std::string>& files) {
  if (files.empty()) return {};
  constexpr std::size_t kNamed = 10;
  std::string text = files.size() == 1
                         ? "This original carries a GPS position, which its protected file "
                           "publishes with the picture (the smaller copies and zoom tiles leave "
                           "it out):\n"
                         : "These originals carry a GPS position, which their protected files "
                           "publish with the pictures (the smaller copies and zoom tiles leave "
                           "it out):\n";
  for (std::size_t i = 0; i < files.size() && i < kNamed; ++i) text += "\n" + files[i];
  if (files.size() > kNamed) text += "\n(and " + std::to_string(files.size() - kNamed) + " more)";
  return text +
         "\n\nTo keep a position at home, give a largest size (--largest) smaller than the "
         "picture, so that only its copies are published, or remove the position from the "
         "file before converting.";
}

std::string Confirmation(std::size_t count) {
  return "You are about to convert " + std::to_string(count) +
         " image file(s).\nNote that files in the target folder will be overwritten!\n\n"
         "Are you sure you want to continue?";
}

// True when both paths name one file.
bool SameFile(const CImageItem& a, const CImageItem& b) {
  if (a.GetFullPath() == b.GetFullPath()) return true;
  std::error_code ec;
  return std::filesystem::equivalent(PathFromUtf8(a.GetFullPath()), PathFromUtf8(b.GetFullPath()),
                                     ec);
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

// The workers of a run: as asked, else one for each processor this process may use.
int RunWorkers(const ConversionInput& input) {
  return input.workers > 0 ? input.workers : UsableProcessorCount();
}

// How much memory the workers' decodes may hold together: one decode budget each, but no
// more than half the machine's memory (one budget at the least), and in a 32-bit process,
// whose address space is soon cut up, two budgets at most.
std::uint64_t RunMemoryCapacity(int workers) {
  const std::uint64_t budgets = kDecodeBudgetBytes * static_cast<std::uint64_t>(workers);
  if (sizeof(void*) < 8) return std::min(budgets, 2 * kDecodeBudgetBytes);
  const std::uint64_t half = PhysicalMemoryBytes() / 2;
  return half == 0 ? budgets : std::min(budgets, std::max(half, kDecodeBudgetBytes));
}

// The item a page names for a picture published as its copy `top`, the largest
// (PlanCopySizes with a largest size): the picture's own, with that copy's file and
// size, the size given as the picture is stored (turned back where its EXIF orientation
// turns it), so that the page turns it upright as it would the picture.
CImageItem PublishedAs(const CImageItem& item, const FrameCopy& top) {
  CImageItem shown = item;
  shown.m_strProtectedName = top.protectedName;
  const bool turned = ReadImageMetadataFile(PathFromUtf8(item.GetFullPath())).orientation >= 5;
  shown.m_nWidth = turned ? top.height : top.width;
  shown.m_nHeight = turned ? top.width : top.height;
  return shown;
}

// Why a picture larger than the largest size got no copy of that size, given what its
// copies came to.
std::string NoCopyReason(const std::vector<CopySize>& plan, const CopiesOutcome& outcome) {
  if (outcome.unreadable) return outcome.unreadable->reason;
  if (!plan.empty()) return "an animated picture, of which no copy is made";
  if (!ImageCopiesAvailable()) return "this build makes no copies";
  return "no copy is made of a picture of this format";
}

// A picture larger than the largest size has no protected original and no zoom pyramid:
// those an earlier run wrote are taken away, so the folder publishes nothing larger.
// False when one stays.
bool RemoveOriginal(const std::filesystem::path& original) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(original, ec) &&
      !(std::filesystem::remove(original, ec) && !ec)) {
    return false;
  }
  const auto pyramid = original.parent_path() /
                       (original.stem().native() + PathFromUtf8(kZoomFolderSuffix).native());
  if (!std::filesystem::is_directory(pyramid, ec)) return true;
  std::filesystem::remove_all(pyramid, ec);
  return !ec;
}

// What converting one image came to, kept until it is told in list order.
struct ImageResult {
  struct Event {
    std::string warning;  // a warning, or, when empty, the copies' report
    std::size_t encoded = 0;
    std::size_t count = 0;
  };
  std::vector<Event> events;         // warnings and the copies' report, as they arose
  std::vector<std::string> refused;  // special files in the way
  std::vector<FrameCopy> copies;
  FrameZoom zoom;
  std::optional<CImageItem> published;  // the item its pages name, where not its own
  std::string heldBack;                 // why a picture larger than the largest has no files
  ShareCard card;
  std::string caption;
  bool located = false;  // its protected original was written and carries a GPS position
  bool converted = false;
  bool written = false;
  std::optional<Failure> failure;
};

// One run, step by step. Images are converted by workers (ConvertImage) and told in list
// order on the calling thread (TellImage). A file that fails is named (m_failures) and
// the others go on; the slideshow, gallery page and viewer are written only when none
// failed. A special file in the way (a folder, a FIFO: IsSpecialFile) keeps only what it
// stands for from being written, and is named at the end (m_refused). A stop request
// lets the images under way end and begins no other.
class CRun {
 public:
  CRun(const ConversionInput& input, IRunProgress& progress)
      : m_in(input), m_progress(progress), m_style(StyleOf(input.settings.PresentationStyle)),
        m_target(PathFromUtf8(input.settings.Target)), m_workers(RunWorkers(input)),
        m_pictureThreads(std::max<int>(
            1, m_workers / static_cast<int>(std::max<std::size_t>(1, input.images.size())))),
        m_memory(RunMemoryCapacity(m_workers)), m_caller(std::this_thread::get_id()),
        m_largest(IsValidLargest(input.settings.Largest) ? input.settings.Largest : 0) {
    if (m_style == Style::Image2Image) m_second = CreateImageItem(m_in.settings.Image2ImageFile);
  }

  bool NamesAreDistinct();
  bool MayWriteGallery();
  bool WriteSecondImage();
  bool LoadMark();
  void WarnOfCards();
  bool Confirm() { return m_progress.AskYesNo(Confirmation(m_in.images.size())); }
  void BeginRunning();
  void WriteFiles();
  void EndRunning();
  ERunOutcome Report();

 private:
  void ConvertImage(std::size_t index, ImageResult& result);
  void TellImage(std::size_t index, ImageResult& result);
  std::uint64_t DecodeMemory(const CImageItem& item) const;
  std::vector<std::filesystem::path> ImageTargets(const CImageItem& item,
                                                  const std::vector<CopySize>& plan, bool page,
                                                  bool original = true) const;
  bool Capped(const CImageItem& item) const {
    return LargerThan(item.m_nWidth, item.m_nHeight, m_largest);
  }
  const CImageItem& Shown(std::size_t index) const {
    return m_published[index] ? *m_published[index] : m_in.images[index];
  }
  const CImageItem* ShownSecond() const {
    return m_secondPublished ? &*m_secondPublished : m_second.get();
  }
  static std::vector<std::string> SpecialFiles(const std::vector<std::filesystem::path>& targets,
                                               const std::string& what);
  bool RefuseSpecialFiles(const std::vector<std::filesystem::path>& targets,
                          const std::string& what);
  CopiesOutcome MakeCopies(const CImageItem& item, const std::vector<CopySize>& plan, int threads,
                           bool card = false);
  bool WantsCard(std::size_t index) const;
  ZoomOutcome MakeZoom(const CImageItem& item, const ZoomPlan& plan);
  void Advance();
  void ShowProgress();
  bool Pump();
  void Fail(Failure failure) { m_failures.push_back(std::move(failure)); }
  void WriteSlideshowPage();
  void WriteGalleryPage();
  void CopyViewerFiles();
  bool Failed() const { return !m_failures.empty(); }

  const ConversionInput& m_in;
  IRunProgress& m_progress;
  const Style m_style;
  const std::filesystem::path m_target;
  std::unique_ptr<CImageItem> m_second;         // Image to image: the picture shown on hover
  std::shared_ptr<const CTextMark> m_mark;      // drawn into the copies' pixels; null for none
  std::shared_ptr<const CTextMark> m_cardMark;  // drawn into the link cards; null for none
  bool m_stopped = false;
  std::vector<std::vector<CopySize>> m_plans;  // each image's copies, planned at the start
  FrameCopies m_copies;                        // each image's copies, as made
  std::vector<ZoomPlan> m_zoomPlans;           // each image's zoom pyramid, planned at the start
  FrameZooms m_zooms;                          // each image's zoom pyramid, as made
  std::vector<ShareCard> m_cards;              // each image's link card, as made
  std::vector<std::string> m_captions;         // each image's caption, for the gallery
  std::vector<bool> m_converted;               // each image's files were written
  std::vector<CopySize> m_secondPlan;          // the second picture's copies
  std::vector<FrameCopy> m_secondCopies;
  // The items the pages name where a picture is published as its largest copy.
  std::vector<std::optional<CImageItem>> m_published;
  std::optional<CImageItem> m_secondPublished;
  const int m_workers;
  const int m_pictureThreads;  // threads for each picture's copies
  CMemoryGate m_memory;        // the decodes' memory, shared by the workers
  const std::thread::id m_caller;
  const int m_largest;  // the largest size published, pixels on the long side; 0 for none
  std::atomic<int> m_position{0};       // images and copies handled so far
  int m_shown = 0;                      // the position the host was last told
  std::size_t m_telling = 0;            // the image being told, for an exception from the host
  std::vector<Failure> m_failures;      // told in the closing message
  std::vector<std::string> m_refused;   // "FILE: not a regular file; ...", one per file in the way
  std::vector<std::string> m_heldBack;  // "FILE: reason", a picture larger than the largest
  std::vector<std::string> m_located;   // the originals written that carry a GPS position
};

// Every name the run writes, taken in list order by the input it is written for: each
// image's protected file and, except in a slideshow, its page; the second picture's
// protected file in Image to image; index.html for the gallery page. (The copies' names
// extend their picture's protected name, copy_ladder.h, so they differ when those do.)
// Names are compared ignoring ASCII case, as a case-blind file system would. Two inputs
// asking for one name are refused with one message naming both, before anything else.
bool CRun::NamesAreDistinct() {
  struct Owner {
    const CImageItem* item;  // nullptr: the gallery page
    std::string name;
  };
  std::unordered_map<std::string, Owner> owners;
  std::string message;
  auto take = [&](const CImageItem* item, const std::string& name) {
    const auto [at, added] = owners.emplace(FoldAscii(name), Owner{item, name});
    if (added || (at->second.item && SameFile(*at->second.item, *item))) return true;
    if (!at->second.item) {
      message = item->GetFullPath() + " would be written as " + name +
                ", which is the gallery page's name; rename it, or convert without the "
                "gallery page.";
    } else if (at->second.name == name) {
      message = at->second.item->GetFullPath() + " and " + item->GetFullPath() +
                " would both be written as " + name + "; rename one of them.";
    } else {
      message = at->second.item->GetFullPath() + " and " + item->GetFullPath() +
                " would be written as " + at->second.name + " and " + name +
                ", one name where case is not told apart; rename one of them.";
    }
    return false;
  };
  bool distinct = true;
  if (m_in.settings.Gallery && m_style != Style::Slideshow) {
    owners.emplace(FoldAscii(kGalleryPageName), Owner{nullptr, kGalleryPageName});
  }
  for (std::size_t i = 0; distinct && i < m_in.images.size(); ++i) {
    const CImageItem& item = m_in.images[i];
    distinct = take(&item, item.m_strProtectedName) &&
               (m_style == Style::Slideshow || take(&item, item.m_strBaseName + ".html"));
  }
  if (distinct && m_second) distinct = take(m_second.get(), m_second->m_strProtectedName);
  if (!distinct) m_progress.ShowMessage(message, EMessageIcon::kError);
  return distinct;
}

// A gallery page never replaces an index.html of someone else's, unless every file is to
// be rewritten: the run then ends before it writes anything.
bool CRun::MayWriteGallery() {
  if (!m_in.settings.Gallery || m_in.existing == EExistingFile::kReplace) return true;
  const auto page = m_target / kGalleryPageName;
  // A special file there is refused when the page is written, after the pictures.
  if (IsSpecialFile(page) || MayWriteGalleryPage(page)) return true;
  m_progress.ShowMessage(PathToUtf8(page) +
                             "\n\nThis file was not written by this program and is not replaced. "
                             "Remove it, or choose another target folder.",
                         EMessageIcon::kError);
  return false;
}

// Image to image: the second picture's protected file is written before the question, so a
// picture that cannot be read, or whose files a special file stands in the way of (every
// page shows it), is reported before anything is asked.
bool CRun::WriteSecondImage() {
  if (!m_second) return true;
  const std::string& file = m_in.settings.Image2ImageFile;
  bool ok = m_second->m_nFileSize64 > 0 && m_second->m_nWidth > 0 && m_second->m_nHeight > 0;
  const std::vector<int> ladder = CopyLadder(m_in.settings);
  const bool capped = Capped(*m_second);
  if (ok && (!ladder.empty() || capped)) {
    m_secondPlan = PlanImageCopies(*m_second, ladder, m_largest);
  }
  Failure failure{file, EFileRole::kSecondImage, ""};
  for (const auto& target : ImageTargets(*m_second, m_secondPlan, false, !capped)) {
    if (ok && IsSpecialFile(target)) {
      failure.reason = PathToUtf8(target) + ": not a regular file";
      ok = false;
    }
  }
  const auto original = m_target / PathFromUtf8(m_second->m_strProtectedName);
  if (ok && capped && !RemoveOriginal(original)) {
    failure.reason = PathToUtf8(original) + ": cannot be removed";
    ok = false;
  }
  ok = ok &&
       (capped || UpdateProtectedImageFile(PathFromUtf8(m_second->GetFullPath()), original,
                                           m_in.domainKey, m_in.existing) != EFileUpdate::kFailed);
  if (!ok) m_progress.ShowMessage(DescribeRunFailures({failure}), EMessageIcon::kError);
  if (ok && !capped && ReadImageMetadataFile(PathFromUtf8(m_second->GetFullPath())).gps) {
    m_located.push_back(file);
  }
  return ok;
}

// The watermark drawn into the copies and tiles, when asked for: its font is installed beside the
// page template. The originals' protected files carry no mark, which the author is told.
bool CRun::LoadMark() {
  const ConverterSettings& s = m_in.settings;
  // The link cards carry the mark whether or not the copies do.
  if (!(s.WatermarkInFiles || s.SharePreview) || s.Watermark.empty() || !ImageCopiesAvailable()) {
    return true;
  }
  auto mark = CTextMark::Load(m_in.programFolder / kMarkFontFileName, s.Watermark);
  if (!mark) {
    m_progress.ShowMessage(DescribeRunFailures({mark.failure()}), EMessageIcon::kError);
    return false;
  }
  if (s.SharePreview) m_cardMark = *mark;
  if (!s.WatermarkInFiles) return true;
  m_mark = std::move(*mark);
  // A picture larger than the largest size is published as its copies alone, all marked.
  bool originals = m_second && !Capped(*m_second);
  for (std::size_t i = 0; i < m_in.images.size() && !originals; ++i) {
    originals = !Capped(m_in.images[i]);
  }
  if (!originals) return true;
  if (m_largest > 0) {
    m_progress.OnWarning(
        "the watermark is drawn into the smaller copies and zoom tiles only: the protected "
        "original of each picture no larger than the largest size (" +
        std::to_string(m_largest) +
        " pixels) holds no mark, and a visitor who takes the viewer apart "
        "gets it unmarked");
  } else {
    m_progress.OnWarning(
        "the watermark is drawn into the smaller copies and zoom tiles only: each picture's "
        "protected original holds no mark, and a visitor who takes the viewer apart gets it "
        "unmarked");
  }
  return true;
}

// The link cards are the one thing a run writes that anyone may take as it is.
void CRun::WarnOfCards() {
  if (!m_in.settings.SharePreview || !ImageCopiesAvailable()) return;
  m_progress.OnWarning(
      "the link cards (NAME_..._card.jpg) are plain JPEG files, not protected: anyone can "
      "take the picture from them, up to 1200 pixels wide");
}

// Whether image `index` gets a link card: every page's picture, or a slideshow's first.
bool CRun::WantsCard(std::size_t index) const {
  return m_in.settings.SharePreview && (m_style != Style::Slideshow || index == 0);
}

void CRun::BeginRunning() {
  m_progress.SetRunning(true);
  // The progress counts each image, each copy and each zoom tile it is to get.
  const std::vector<int> ladder = CopyLadder(m_in.settings);
  std::size_t steps = m_in.images.size();
  m_plans.resize(m_in.images.size());
  m_zoomPlans.resize(m_in.images.size());
  m_copies.resize(m_in.images.size());
  m_zooms.resize(m_in.images.size());
  m_cards.resize(m_in.images.size());
  m_captions.resize(m_in.images.size());
  m_converted.resize(m_in.images.size());
  m_published.resize(m_in.images.size());
  for (std::size_t i = 0; i < m_in.images.size() && (!ladder.empty() || m_largest > 0); ++i) {
    m_plans[i] = PlanImageCopies(m_in.images[i], ladder, m_largest);
    steps += m_plans[i].size();
    if (m_in.settings.Zoom) {
      m_zoomPlans[i] = PlanZoomPyramid(m_in.images[i], m_plans[i], m_largest);
    }
    steps += m_zoomPlans[i].tiles;
  }
  steps += m_secondPlan.size();
  m_progress.SetProgressRange(static_cast<int>(steps));
  m_progress.SetProgressPosition(0);
  // What a killed earlier run left in the folder: only the writer's own temporary files
  // that no running writer holds.
  RemoveStaleTemporaryFiles(m_target);
}

// The images on the workers, told in list order, then, after a complete run without a
// failure, the slideshow page, the gallery page and the viewer. An unexpected error ends
// the run like a failure; whatever was written stays.
void CRun::WriteFiles() {
  const std::size_t count = m_in.images.size();
  try {
    // Image to image: the second picture's copies, named on every page.
    if (m_second) {
      CopiesOutcome outcome;
      if (!m_secondPlan.empty()) outcome = MakeCopies(*m_second, m_secondPlan, m_workers);
      if (outcome.failure) Fail(*outcome.failure);
      const bool capped = Capped(*m_second);
      if (outcome.unreadable && !capped) m_progress.OnWarning(DescribeFailure(*outcome.unreadable));
      for (const MadeCopy& copy : outcome.copies) {
        m_secondCopies.push_back({copy.protectedName, copy.size.width, copy.size.height, {}, {}});
      }
      if (!m_secondCopies.empty()) {
        m_secondCopies.front().preview = outcome.preview;
        m_secondCopies.front().previewGrid = outcome.previewGrid;
      }
      // Larger than the largest size: shown as its largest copy, or not at all.
      if (capped && !outcome.failure && m_secondCopies.empty()) {
        Fail({m_in.settings.Image2ImageFile, EFileRole::kSecondImage,
              "larger than the largest size (" + std::to_string(m_largest) +
                  " pixels), and no copy of that size can be made of it: " +
                  NoCopyReason(m_secondPlan, outcome)});
      } else if (capped && !outcome.failure) {
        m_secondPublished = PublishedAs(*m_second, m_secondCopies.back());
        m_secondCopies.pop_back();
      }
    }
    if (Failed()) return;
    std::vector<ImageResult> results(count);
    OrderedWork work;
    work.count = count;
    work.workers = m_workers;
    work.work = [&](std::size_t i) {
      try {
        ConvertImage(i, results[i]);
      } catch (const std::exception& e) {
        results[i].failure = Failure{m_in.images[i].GetFullPath(), EFileRole::kImage, e.what()};
      }
    };
    work.finished = [&](std::size_t i) { TellImage(i, results[i]); };
    work.pump = [this] { return Pump(); };
    RunOrderedWork(work);
    // With one worker the host was asked after each image, the last included.
    if (m_workers > 1 && !m_stopped) Pump();
    ShowProgress();
    if (m_stopped || Failed()) return;
    // The pages of all pictures show those converted; none when no picture was.
    const bool any = std::find(m_converted.begin(), m_converted.end(), true) != m_converted.end();
    if (any && m_style == Style::Slideshow) WriteSlideshowPage();
    if (any && !Failed() && m_in.settings.Gallery) WriteGalleryPage();
    if (!Failed()) CopyViewerFiles();
  } catch (const std::exception& e) {
    Fail(m_telling < count
             ? Failure{m_in.images[m_telling].GetFullPath(), EFileRole::kImage, e.what()}
             : Failure{m_in.settings.Target, EFileRole::kTargetFolder, e.what()});
  }
}

// The memory an image's decodes may take: the largest decode of the picture (its own
// size, turned, in the worst case) on each of its threads, and the file held whole.
std::uint64_t CRun::DecodeMemory(const CImageItem& item) const {
  const auto width = static_cast<std::uint64_t>(std::max(0, item.m_nWidth));
  const auto height = static_cast<std::uint64_t>(std::max(0, item.m_nHeight));
  const std::uint64_t picture =
      std::min(DecodedPictureBytes(width, height, 4, true), kDecodeBudgetBytes);
  return picture * static_cast<std::uint64_t>(m_pictureThreads) +
         static_cast<std::uint64_t>(std::max<std::int64_t>(0, item.m_nFileSize64));
}

// One image, on a worker (the calling thread with one worker): its protected file, its
// smaller copies and, except in a slideshow, its page. Nothing is told here but the
// progress: what there is to tell goes into `result`.
void CRun::ConvertImage(std::size_t index, ImageResult& result) {
  const CImageItem& item = m_in.images[index];
  if (m_workers <= 1) m_progress.OnImageStarting(index, item);
  const std::string source = item.GetFullPath();
  const std::vector<CopySize>& plan = m_plans[index];
  const ZoomPlan& zoomPlan = m_zoomPlans[index];
  // Larger than the largest size: published as its copies alone, the largest standing
  // for the picture.
  const bool capped = Capped(item);
  const bool card = WantsCard(index);
  std::vector<std::filesystem::path> targets =
      ImageTargets(item, plan, m_style != Style::Slideshow, !capped);
  if (card) targets.push_back(m_target / PathFromUtf8(ShareCardName(item)));
  result.refused = SpecialFiles(targets, source + " was not converted");
  if (!result.refused.empty()) {
    // Its copies, its tiles and itself.
    for (std::size_t i = 0; i <= plan.size() + zoomPlan.tiles; ++i) Advance();
    return;
  }
  const auto original = m_target / PathFromUtf8(item.m_strProtectedName);
  EFileUpdate image = EFileUpdate::kUnchanged;
  if (capped && !RemoveOriginal(original)) {
    result.failure = Failure{PathToUtf8(original), EFileRole::kProtectedFile,
                             "cannot be removed, and its picture is larger than the largest size"};
    for (std::size_t i = 0; i <= plan.size() + zoomPlan.tiles; ++i) Advance();
    return;
  }
  if (!capped) {
    image = UpdateProtectedImageFile(PathFromUtf8(source), original, m_in.domainKey, m_in.existing);
  }
  if (image == EFileUpdate::kFailed) {
    result.failure = Failure{source, EFileRole::kImage, ""};
    Advance();
    return;
  }
  CopiesOutcome outcome;
  // A picture larger than the largest size has no original online to carry its position.
  result.located = !capped && ReadImageMetadataFile(PathFromUtf8(source)).gps;
  bool copyWritten = false;
  if (!plan.empty() || card) {
    ZoomOutcome zoom;
    {
      CMemoryTicket ticket(&m_memory, DecodeMemory(item));
      outcome = MakeCopies(item, plan, m_pictureThreads, card);
      // A picture without copies (unreadable, animated) gets no pyramid either.
      if (!outcome.failure && !outcome.copies.empty()) {
        zoom = MakeZoom(item, zoomPlan);
      } else {
        for (std::size_t i = 0; i < zoomPlan.tiles; ++i) Advance();
      }
    }
    if (outcome.failure || zoom.failure) {
      result.failure = std::move(outcome.failure ? outcome.failure : zoom.failure);
      Advance();
      return;
    }
    if (outcome.unreadable && !capped) {
      result.events.push_back({DescribeFailure(*outcome.unreadable)});
    }
    for (const MadeCopy& copy : outcome.copies) {
      result.copies.push_back({copy.protectedName, copy.size.width, copy.size.height, {}, {}});
      copyWritten = copyWritten || copy.update == EFileUpdate::kWritten;
    }
    if (!result.copies.empty()) {
      result.copies.front().preview = std::move(outcome.preview);
      result.copies.front().previewGrid = std::move(outcome.previewGrid);
    }
    if (!plan.empty()) result.events.push_back({"", outcome.encoded, result.copies.size()});
    if (outcome.card) {
      const MadeShareCard& c = *outcome.card;
      result.card = {c.name, c.size.width, c.size.height};
      copyWritten = copyWritten || c.update == EFileUpdate::kWritten;
    }
    if (zoom.unreadable) result.events.push_back({DescribeFailure(*zoom.unreadable)});
    if (zoom.pyramid) {
      const ZoomPyramid& p = *zoom.pyramid;
      result.zoom = {p.folder, p.width, p.height, kZoomTileSize, kZoomTileOverlap, p.levels};
      copyWritten = copyWritten || p.written;
    }
  }
  if (capped && result.copies.empty()) {
    result.heldBack = source + ": " + NoCopyReason(plan, outcome);
    Advance();
    return;
  }
  if (capped) {
    result.published = PublishedAs(item, result.copies.back());
    result.copies.pop_back();
  }
  EFileUpdate page = EFileUpdate::kUnchanged;
  if (m_style != Style::Slideshow) {
    std::vector<const CImageItem*> frames{result.published ? &*result.published : &item};
    if (m_second) frames.push_back(ShownSecond());
    std::vector<std::string> cut;
    const std::vector<std::string> captions = ReadFrameCaptions(m_in.settings, frames, cut);
    // Image to image's second picture is on every page: told of once.
    for (std::size_t k = 0; k < cut.size(); ++k) {
      if (!cut[k].empty() && (k == 0 || index == 0)) result.events.push_back({cut[k]});
    }
    result.caption = captions.front();
    page = UpdatePage(m_in.pageTemplate, m_in.settings,
                      m_target / PathFromUtf8(item.m_strBaseName + ".html"), frames, m_in.existing,
                      captions, {result.copies, m_secondCopies}, {result.zoom}, result.card);
    if (page == EFileUpdate::kFailed) result.failure = Failure{source, EFileRole::kImage, ""};
  }
  result.converted = !result.failure;
  result.written = image == EFileUpdate::kWritten || page == EFileUpdate::kWritten || copyWritten;
  Advance();
}

// What came of image `index`, told on the calling thread in list order.
void CRun::TellImage(std::size_t index, ImageResult& result) {
  m_telling = index;
  const CImageItem& item = m_in.images[index];
  if (m_workers > 1) m_progress.OnImageStarting(index, item);
  m_refused.insert(m_refused.end(), result.refused.begin(), result.refused.end());
  const std::string& source = item.GetFullPath();
  if (result.located && std::find(m_located.begin(), m_located.end(), source) == m_located.end()) {
    m_located.push_back(source);
  }
  for (const ImageResult::Event& event : result.events) {
    if (!event.warning.empty()) m_progress.OnWarning(event.warning);
    else m_progress.OnCopiesFinished(index, event.encoded, event.count);
  }
  if (result.failure) Fail(std::move(*result.failure));
  if (!result.heldBack.empty()) m_heldBack.push_back(std::move(result.heldBack));
  m_converted[index] = result.converted;
  if (result.converted) {
    m_published[index] = std::move(result.published);
    m_copies[index] = std::move(result.copies);
    m_zooms[index] = std::move(result.zoom);
    m_cards[index] = std::move(result.card);
    if (m_in.settings.Gallery) m_captions[index] = std::move(result.caption);
    m_progress.OnImageFinished(index, item, result.written);
  }
  result = ImageResult{};
}

// The host's turn: it is told the progress and may ask to stop.
bool CRun::Pump() {
  ShowProgress();
  m_stopped = m_progress.PumpMessages();
  return m_stopped;
}

// The files an image is written to: its protected file, its copies and its page.
std::vector<std::filesystem::path> CRun::ImageTargets(const CImageItem& item,
                                                      const std::vector<CopySize>& plan, bool page,
                                                      bool original) const {
  std::vector<std::filesystem::path> targets;
  if (original) targets.push_back(m_target / PathFromUtf8(item.m_strProtectedName));
  for (const CopySize& size : plan) {
    targets.push_back(m_target / PathFromUtf8(CopyProtectedName(item, size)));
  }
  if (page) targets.push_back(m_target / PathFromUtf8(item.m_strBaseName + ".html"));
  return targets;
}

// One line for each target that is a special file (`what` says what is left out).
std::vector<std::string> CRun::SpecialFiles(const std::vector<std::filesystem::path>& targets,
                                            const std::string& what) {
  std::vector<std::string> lines;
  for (const auto& target : targets) {
    if (IsSpecialFile(target))
      lines.push_back(PathToUtf8(target) + ": not a regular file; " + what);
  }
  return lines;
}

// True, with each named in m_refused, when any of the targets is a special file: then
// none of them is written.
bool CRun::RefuseSpecialFiles(const std::vector<std::filesystem::path>& targets,
                              const std::string& what) {
  const std::vector<std::string> lines = SpecialFiles(targets, what);
  m_refused.insert(m_refused.end(), lines.begin(), lines.end());
  return !lines.empty();
}

// A picture's smaller copies, made before its page, which names them. A picture the
// libraries cannot read keeps only its original, with a warning (in the outcome).
CopiesOutcome CRun::MakeCopies(const CImageItem& item, const std::vector<CopySize>& plan,
                               int threads, bool card) {
  CopiesRequest request;
  request.targetFolder = m_target;
  request.key = m_in.domainKey;
  request.existing = m_in.existing;
  request.threads = threads;
  request.mark = m_mark;
  request.card.make = card;
  request.card.largest = m_largest;
  request.card.background = m_in.settings.BackColor;
  request.card.mark = m_cardMark;
  request.onCopyDone = [this] { Advance(); };
  return UpdateImageCopies(item, plan, request);
}

// A picture's zoom pyramid, made after its copies, on the threads its copies had.
ZoomOutcome CRun::MakeZoom(const CImageItem& item, const ZoomPlan& plan) {
  ZoomRequest request;
  request.targetFolder = m_target;
  request.key = m_in.domainKey;
  request.existing = m_in.existing;
  request.threads = m_pictureThreads;
  request.mark = m_mark;
  request.onTileDone = [this] { Advance(); };
  return UpdateZoomPyramid(item, plan, request);
}

// One more image, copy or tile handled: the host is told at once on the calling thread, and at
// its next turn when a worker made the step.
void CRun::Advance() {
  ++m_position;
  if (std::this_thread::get_id() == m_caller) ShowProgress();
}

void CRun::ShowProgress() {
  const int position = m_position;
  if (position == m_shown) return;
  m_shown = position;
  m_progress.SetProgressPosition(position);
}

// The converted images in list order, with their copies and captions.
void CRun::WriteSlideshowPage() {
  std::vector<const CImageItem*> frames;
  FrameCopies copies;
  FrameZooms zooms;
  ShareCard card;  // the first picture's
  for (std::size_t i = 0; i < m_in.images.size(); ++i) {
    if (!m_converted[i]) continue;
    if (frames.empty()) card = m_cards[i];
    frames.push_back(&Shown(i));
    copies.push_back(m_copies[i]);
    zooms.push_back(m_zooms[i]);
  }
  const auto page = m_target / kSlideshowPageName;
  std::vector<std::string> cut;
  const std::vector<std::string> captions = ReadFrameCaptions(m_in.settings, frames, cut);
  for (const std::string& warning : cut) {
    if (!warning.empty()) m_progress.OnWarning(warning);
  }
  for (std::size_t i = 0, k = 0; i < m_in.images.size(); ++i) {
    if (m_converted[i]) m_captions[i] = captions[k++];
  }
  if (RefuseSpecialFiles({page}, "the slideshow page was not written")) return;
  if (UpdatePage(m_in.pageTemplate, m_in.settings, page, frames, m_in.existing, captions, copies,
                 zooms, card) == EFileUpdate::kFailed) {
    Fail({PathToUtf8(page), EFileRole::kSlideshowPage, ""});
  }
}

// One link box per converted image in list order, each with the image's caption and
// copies; in a slideshow run each opens the slideshow at its place there.
void CRun::WriteGalleryPage() {
  std::vector<GalleryEntry> entries;
  ShareCard card;  // the first picture's
  for (std::size_t i = 0; i < m_in.images.size(); ++i) {
    if (!m_converted[i]) continue;
    const CImageItem& item = Shown(i);
    if (entries.empty()) card = m_cards[i];
    entries.push_back(
        {&item, m_captions[i], m_copies[i], GalleryLink(m_in.settings, item, entries.size())});
  }
  const auto page = m_target / kGalleryPageName;
  if (RefuseSpecialFiles({page}, "the gallery page was not written")) return;
  if (UpdateGalleryPage(m_in.settings, entries, page, m_in.existing, card) ==
      EFileUpdate::kFailed) {
    Fail({PathToUtf8(page), EFileRole::kGalleryPage, ""});
  }
}

// The viewer's script and style sheet. A run that made copies writes the light viewer as
// vgi.js, with its decoders beside it in a file of their own: the phone that gets a copy
// is spared their bytes, and the pages that need them (a TIFF or an animated GIF without
// copies, perhaps from an earlier run) load them. A run without copies writes the whole
// viewer, one file. A missing installed file is named as the installed viewer: that is
// the file the user must repair.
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
      Fail({PathToUtf8(installed), EFileRole::kInstalledViewer,
            "not found; please reinstall the converter"});
    } else if (RefuseSpecialFiles({copy}, "it was not written")) {
      continue;
    } else if (CopyFileAtomically(installed, copy, m_in.existing) == EFileUpdate::kFailed) {
      Fail({PathToUtf8(copy), EFileRole::kViewer, ""});
    }
    if (Failed()) return;
  }
  // The pages' icon, which the program writes itself.
  const auto icon = m_target / kPageIconName;
  if (!RefuseSpecialFiles({icon}, "it was not written") &&
      UpdatePageIcon(icon, m_in.existing) == EFileUpdate::kFailed) {
    Fail({PathToUtf8(icon), EFileRole::kPageIcon, ""});
  }
}

// The inputs are enabled again before the closing message is shown.
void CRun::EndRunning() {
  m_second.reset();
  m_progress.SetRunning(false);
}

// One closing message. The special files met, and the pictures held back for the
// largest size, are named in it whatever else happened, and make a run that wrote
// everything else a failed one; so are the originals written that carry a GPS position,
// after the rest.
ERunOutcome CRun::Report() {
  const std::string located = LocatedOriginalsNote(m_located);
  auto withLocated = [&located](const std::string& text) {
    return located.empty() ? text : text + "\n\n" + located;
  };
  std::string refused;
  if (!m_refused.empty()) {
    refused =
        "These files in the target folder are not regular files and were left as they "
        "are:\n";
    for (const std::string& line : m_refused) refused += "\n" + line;
  }
  if (!m_heldBack.empty()) {
    refused += (refused.empty() ? "" : "\n\n") +
               std::string("These pictures are larger than the largest size (") +
               std::to_string(m_largest) +
               " pixels) and no copy of that size could be made of them, so nothing of them "
               "was published:\n";
    for (const std::string& line : m_heldBack) refused += "\n" + line;
  }
  if (m_stopped) {
    m_progress.ShowMessage(withLocated(refused.empty() ? "Aborted!" : "Aborted!\n\n" + refused),
                           EMessageIcon::kWarning);
    return ERunOutcome::kAborted;
  }
  if (!Failed() && refused.empty()) {
    m_progress.ShowMessage(withLocated("Done."), EMessageIcon::kInformation);
    if (m_in.settings.OpenTargetFolderOnCompletion) m_progress.OpenFolder(m_in.settings.Target);
    return ERunOutcome::kDone;
  }
  std::string message = refused;
  if (Failed()) message += (message.empty() ? "" : "\n\n") + DescribeRunFailures(m_failures);
  m_progress.ShowMessage(withLocated(message), EMessageIcon::kError);
  return ERunOutcome::kFailed;
}

}  // namespace

ERunOutcome StartConversion(const ConversionInput& input, IRunProgress& progress) {
  CRun run(input, progress);
  if (!run.NamesAreDistinct()) return ERunOutcome::kNameClash;
  if (!run.MayWriteGallery()) return ERunOutcome::kRefused;
  if (!run.WriteSecondImage()) return ERunOutcome::kFailed;
  if (!run.LoadMark()) return ERunOutcome::kFailed;
  run.WarnOfCards();
  if (!run.Confirm()) return ERunOutcome::kDeclined;
  run.BeginRunning();
  run.WriteFiles();
  run.EndRunning();
  return run.Report();
}

}  // namespace vg
