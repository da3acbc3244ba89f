// A page laid out by headless Chromium at a given window size, with a probe script of the test
// run after the page's own scripts: what the probe leaves in window.probeResult comes back as
// JSON, so that a test can measure the laid-out page (text boxes, hovers) and not only its DOM.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process/process.h"
#include "test_data.h"
#include "util/util.h"

namespace chromium_page {

namespace fs = std::filesystem;

// BENCHKIT_CHROMIUM names the browser; otherwise the first chromium on PATH. The shell finds it
// as it finds any command.
inline fs::path find_chromium() {
    std::vector<std::string> names = {"chromium", "chromium-browser"};
    if (const char* set = std::getenv("BENCHKIT_CHROMIUM"); set && *set) names = {set};
    for (const std::string& name : names) {
        benchkit::ProcessCommand which;
        which.executable = "/bin/sh";
        which.arguments = {"-c", "command -v \"$0\"", name};
        const benchkit::ProcessResult found = benchkit::run_process(which);
        const std::string path = found.out.substr(0, found.out.find('\n'));
        if (found.exited_zero() && access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// Chromium on `page` with a fresh profile, no network chatter; its sandbox needs a user other
// than root.
inline benchkit::ProcessResult browse(const fs::path& chromium, const fs::path& page,
                                      const fs::path& profile, int width, int height,
                                      const std::vector<std::string>& what) {
    benchkit::ProcessCommand command;
    command.executable = chromium;
    command.arguments = {"--headless",
                         "--disable-gpu",
                         "--disable-quic",
                         "--no-first-run",
                         "--disable-background-networking",
                         "--disable-component-update",
                         "--disable-sync",
                         "--hide-scrollbars",
                         "--user-data-dir=" + profile.string(),
                         "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                         "--virtual-time-budget=10000"};
    if (geteuid() == 0) command.arguments.push_back("--no-sandbox");
    command.arguments.insert(command.arguments.end(), what.begin(), what.end());
    command.arguments.push_back("file://" + fs::absolute(page).string());
    command.timeout_seconds = 90;
    return benchkit::run_process(command);
}

// A script for probes: boxes(element) gives an element's laid-out box in page coordinates,
// texts(root) the box and text of every SVG text below it.
inline const char* const probe_helpers = R"js(
function boxes(e) {
  var r = e.getBoundingClientRect();
  return {l: r.left + scrollX, r: r.right + scrollX, t: r.top + scrollY, b: r.bottom + scrollY};
}
function texts(root) {
  return Array.prototype.map.call(root.querySelectorAll('text'), function (t) {
    var b = boxes(t);
    b.text = t.textContent;
    return b;
  });
}
)js";

// The page at `width` x `height` with `probe` run after it; the probe's window.probeResult,
// once it has set it (a probe may wait for the page, e.g. for a frame to be drawn).
inline nlohmann::json probed(const fs::path& chromium, const fs::path& page,
                             const fs::path& profile, int width, int height,
                             const std::string& probe) {
    std::string html = read_test_file(page.string());
    const std::string script = std::string("<script>") + probe_helpers + probe +
                               "\n(function wait() { if (window.probeResult === undefined)"
                               " return setTimeout(wait, 20);"
                               " var o = document.createElement('script');"
                               " o.type = 'application/json'; o.id = 'probe-result';"
                               " o.textContent = JSON.stringify(window.probeResult)"
                               ".replace(/</g, '\\\\u003c'); document.body.appendChild(o);"
                               " })();</script>";
    const auto end = html.rfind("</body>");
    if (end == std::string::npos) throw std::runtime_error("no </body> in " + page.string());
    html.insert(end, script);
    // Beside the page, so that its relative links mean the same.
    const fs::path copy = page.parent_path() / ("probed-" + page.filename().string());
    std::ofstream(copy) << html;
    const benchkit::ProcessResult r =
        browse(chromium, copy, profile, width, height, {"--dump-dom"});
    fs::remove(copy);
    if (!r.exited_zero())
        throw std::runtime_error("chromium: " + benchkit::describe_ending(r) + "\n" + r.err);
    const std::string open = "<script type=\"application/json\" id=\"probe-result\">";
    const auto at = r.out.find(open);
    if (at == std::string::npos)
        throw std::runtime_error("the probe left no result:\n" + r.out.substr(0, 3000));
    const auto begin = at + open.size();
    return nlohmann::json::parse(r.out.substr(begin, r.out.find("</script>", begin) - begin));
}

// Pairs of the boxes that overlap by more than `slack` pixels each way, as "a / b".
inline std::vector<std::string> overlapping(const nlohmann::json& boxes, double slack = 0.5) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const auto& a = boxes[i];
            const auto& b = boxes[j];
            const double across = std::min(a["r"].get<double>(), b["r"].get<double>()) -
                                  std::max(a["l"].get<double>(), b["l"].get<double>());
            const double down = std::min(a["b"].get<double>(), b["b"].get<double>()) -
                                std::max(a["t"].get<double>(), b["t"].get<double>());
            if (across > slack && down > slack)
                found.push_back(a["text"].get<std::string>() + " / " +
                                b["text"].get<std::string>());
        }
    }
    return found;
}

}  // namespace chromium_page
