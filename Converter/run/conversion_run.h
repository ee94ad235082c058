// The conversion run: what "Start" does once the form is accepted. It asks for
// confirmation, then writes each image's protected file, its smaller copies
// (copies/image_copies.h) and its page, and finally the slideshow page, the gallery page
// when asked for (pages/gallery_page.h) and the viewer script.
//
// Several images are converted at once, one on each worker thread (ConversionInput::
// workers), and everything the run tells its host about them comes on the calling thread
// in list order (run/ordered_workers.h): the files written, the messages and the exit
// status are the same whatever the number of workers. An image that fails is reported as
// such and the others are still converted; the run then ends failed, writing no slideshow,
// gallery page or viewer. Each image's decode takes its memory from a gate the workers
// share, so large pictures wait for each other rather than pass the memory together.
//
// Every name a run writes is a function of its input file alone, so two inputs whose
// files would share a name (ignoring ASCII case) are refused before anything is asked or
// written, rather than one replacing the other. Only regular files in the target folder
// are read or replaced: an image whose file name is taken by a folder, a FIFO, a socket
// or a device is not converted, and the run goes on with the others and ends failed.
//
// A protected original holds its source's bytes, metadata and all: the closing message
// ends by naming the originals written that carry a GPS position, and how to keep it at
// home.
//
// The run takes finished input: the front end has filled the settings and checked them
// (CheckForm in settings/form_rules.h) before it calls StartConversion. The run knows
// nothing of windows or terminals: it reports through IRunProgress, which the desktop
// window and the command-line tool each implement.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/atomic_file.h"
#include "core/image_list.h"
#include "settings/settings.h"

namespace vg {

enum class EMessageIcon { kError, kWarning, kInformation };

// What a run tells the program that runs it, and the little it asks.
class IRunProgress {
 public:
  virtual ~IRunProgress() = default;
  // The confirmation: a Yes/No question with a question icon, Yes the default. True for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // The run begins (true) or has ended (false): the front end disables or enables its inputs.
  virtual void SetRunning(bool running) = 0;
  virtual void SetProgressRange(int maximum) = 0;
  virtual void SetProgressPosition(int position) = 0;
  // Lets pending input through, which is where a Stop request arrives: between images with
  // one worker, and every 50 ms or so while workers convert. True when the user has asked
  // to stop; the run then ends after the images under way.
  virtual bool PumpMessages() = 0;
  // One message; returns when the user has seen it.
  virtual void ShowMessage(const std::string& text, EMessageIcon icon) = 0;
  // Opens the folder in the desktop's file manager.
  virtual void OpenFolder(const std::string& folder) = 0;
  // Called before image `index` is written with one worker, and before what is told of it
  // with several (for progress detail); optional.
  virtual void OnImageStarting(std::size_t /*index*/, const CImageItem& /*item*/) {}
  // Called after image `index` was handled without failing: `written` is false when its
  // protected file and page already held exactly what the run would write and were left
  // untouched. Optional.
  virtual void OnImageFinished(std::size_t /*index*/, const CImageItem& /*item*/,
                               bool /*written*/) {}
  // Called after image `index`'s smaller copies were handled: `encoded` of its `count`
  // copies were decoded and encoded anew, the others already held exactly that. Optional.
  virtual void OnCopiesFinished(std::size_t /*index*/, std::size_t /*encoded*/,
                                std::size_t /*count*/) {}
  // A warning that does not stop the run (a picture the image libraries cannot read gets
  // no copies): one line naming the file and the reason. Optional.
  virtual void OnWarning(const std::string& /*text*/) {}
};

// The two flags a front end keeps for a run: `running` from IRunProgress::SetRunning,
// `stopRequested` set by its Stop command and read in IRunProgress::PumpMessages.
struct RunFlags {
  bool running = false;
  bool stopRequested = false;
};

// How a run ended, for callers that need more than the message (exit codes).
enum class ERunOutcome {
  kDeclined,   // the user answered No
  kRefused,    // the gallery page would replace an index.html this program did not write
  kNameClash,  // two inputs would be written under one name
  kDone,
  kAborted,
  kFailed,
};

// What the run needs: everything already checked by CheckForm.
struct ConversionInput {
  const ConverterSettings& settings;
  const CImageList& images;                    // at least one image
  const std::string& pageTemplate;             // as read by LoadPageTemplate
  const std::filesystem::path& programFolder;  // where the viewer script is copied from
  std::string domainKey;                       // FormCheck::domainKey: empty for keyless files
  // kKeepIfSame leaves every target file that already holds exactly what would be written
  // untouched (same inode and modification time); kReplace rewrites them all, and also
  // replaces an index.html that is not this program's gallery page (otherwise the run
  // refuses before writing anything).
  EExistingFile existing = EExistingFile::kKeepIfSame;
  // How many images are converted at once; 0: as many as the processors this process may
  // use (UsableProcessorCount). With more workers than images, the spare ones help make
  // each picture's copies.
  int workers = 0;
};

ERunOutcome StartConversion(const ConversionInput& input, IRunProgress& progress);

}  // namespace vg
