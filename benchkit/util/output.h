// An output format as one writer behind one interface: the writer sets out its model (a run, a
// comparison) on a stream and says why when it cannot; the caller owns the file, and every write,
// flush and close of it is checked (write_file).
#pragma once

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "util/files.h"

namespace benchkit {

template <class Model>
struct OutputWriter {
    const char* file_name;  // the file it writes, in the output folder
    // False with the reason in `reason` when the model cannot be written in this format.
    bool (*write)(const Model& model, std::ostream& out, std::string& reason);
};

// The model in the file of each writer, in the writers' order, each file whole or not at all;
// false at the first that fails, with "cannot write <file>: <reason>" in `error`, and the files
// after it not written.
template <class Model>
bool write_outputs(const std::vector<OutputWriter<Model>>& writers, const Model& model,
                   const std::filesystem::path& folder, std::string& error) {
    for (const OutputWriter<Model>& writer : writers) {
        const std::filesystem::path file = folder / writer.file_name;
        std::ostringstream text;
        std::string reason;
        if (!writer.write(model, text, reason) || !text) {
            error = "cannot write " + file.string() + ": " +
                    (reason.empty() ? std::string("its text could not be made") : reason);
            return false;
        }
        if (!write_file(file, text.str(), error)) return false;
    }
    return true;
}

}  // namespace benchkit
