// Where a report (or a reproducer) goes: checked when the run starts, so
// that a long run does not find out at its end that its result cannot be
// written, and written once when it ends. Every output path of every
// command goes through here.
//
// - The path is resolved once, when the run starts: a symbolic link is
//   followed to what it names (a dangling one to the file it would create),
//   and the end writes there, whatever the link names by then.
// - Nothing is created or changed before the report is written: a new file
//   is tried as an unnamed one (O_TMPFILE) in its directory; an existing
//   file is opened without being truncated; a FIFO or a device is not
//   opened at all (opening a FIFO and closing it again would end its
//   reader's input), only its rights are looked at.
// - A path that names one of the run's inputs (the program, the expected
//   data, a matrix file, a compiler script...) is refused, however it names
//   it (another name, a hard or a symbolic link): writing it would destroy
//   the input.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace zarn {

class OutputFile {
  public:
    // Standard output.
    OutputFile() = default;

    // Throws InputError ("cannot write the WHAT to PATH: reason") when path
    // cannot be written or is one of inputs (files that do not exist are
    // left out of that comparison). An empty path is standard output.
    OutputFile(const std::string &path, const std::string &what, const std::vector<std::string> &inputs);

    bool is_standard_output() const { return given_.empty(); }
    // The path as the user gave it, or "standard output": for messages.
    std::string name() const { return given_.empty() ? "standard output" : given_; }

    // Writes text as the whole content of the output; "" when it was
    // written, else why not. A FIFO waits here for its reader.
    std::string write(const std::string &text) const;

  private:
    std::string given_;  // as given
    std::string target_; // resolved: where the text goes
    bool existed_ = false;
    std::vector<std::pair<std::pair<dev_t, ino_t>, std::string>> inputs_; // identity, name
};

// The inputs that a command brings to a run, for OutputFile: the program
// it starts (as PATH finds it) and every other word that names a file (a
// -include header, an object file, a -specs= file, ...).
std::vector<std::string> files_of_command(const std::vector<std::string> &command);

// The regular files of a directory (lib/, which is copied whole).
std::vector<std::string> files_in_directory(const std::string &dir);

} // namespace zarn
