#pragma once
// How the editor's run ends when an effect script was stopped at its time or
// memory limit and the run cannot go on: a run without a user (batch, a host
// run without a window) as soon as the script is stopped; any run whose
// script is stuck inside one built-in call past the grace, while the GUI
// thread is still inside the script.
//
// The end prints the message as batch mode prints a script's box
// ("QtScript - <message>"), lets a host run write its record (code 17 and
// the message), tells a user who watches a window in a box of a process of
// its own (this window cannot show one any more), and ends the process with
// status 17. Nothing is saved: the photo or the host's planes are as they
// were. It may run on the script watchdog's thread.

#include <QString>

#include <functional>

namespace kvscriptstop {

// The exit status, the script's own code for a script error.
constexpr int kExitStatus = 17;
// The first argument of the editor's process that shows the box.
constexpr const char* kNoticeOption = "--script-stopped";

// Makes the end the script watchdog's run end for this process. program is
// the editor's own file, started with kNoticeOption to tell the user.
void install(const QString& program);

// The text of the box for the message: what stopped and what became of the
// image.
QString noticeText(const QString& message);

// Shows the box of a run that was ended (the process started with
// kNoticeOption and the text); on a platform nobody sees (offscreen) the
// text goes to the standard error stream instead. Returns 0.
int showNotice(int argc, char** argv);

// While it lives, a host run's record writer: handed the code and the
// message before the process ends.
class RecordWriter {
 public:
  explicit RecordWriter(std::function<void(int code, const char* text)> write);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;
};

}  // namespace kvscriptstop
