// Where the update engine tells what happens: the device coming and going,
// the files found, each file's load, erase and write, every failure with its
// cause, every restart and the end of each run. The engine only words the
// events; the writer, which stamps and keeps them, belongs to the program.
#pragma once

#include <string>

namespace update {

class RunLog {
public:
    virtual ~RunLog() = default;

    // One event in plain words, without a time stamp. Called from the
    // window's thread, the device watcher and the load-and-launch thread,
    // so a writer must take events from several threads at once.
    virtual void Record(const std::string& event) = 0;
};

}  // namespace update
