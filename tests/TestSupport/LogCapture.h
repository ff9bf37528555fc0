#pragma once
// Captures the lines the logger writes while it lives, so tests can assert
// exact log texts:
//
//     LogCapture cap;
//     ...
//     EXPECT_TRUE(cap.Contains("E: Json: body is empty"));
//
// Lines carry their level prefix ("N: ", "E: ", "W: ", "I: ", "D: "), as in
// the log file. One capture at a time: it replaces the logger's observer and
// removes it when destroyed.
//
// ScopedLogFolder points the log file into a fresh scratch folder for its
// lifetime, so tests leave nothing in the shared temporary folder.

#include "Core/Logger.h"
#include "Core/Paths.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

class LogCapture {
public:
    struct Entry {
        int level;
        std::string message;  // without prefix
    };

    LogCapture() { tm::Logger::Instance().SetObserver(&LogCapture::OnLine, this); }
    ~LogCapture() { tm::Logger::Instance().SetObserver(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line so far, prefix included.
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<std::string> lines;
        lines.reserve(m_Entries.size());
        for (const Entry& e : m_Entries) lines.push_back(tm::Logger::LevelPrefix(e.level) + e.message);
        return lines;
    }
    std::vector<Entry> Entries() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Entries;
    }
    // All lines, each followed by a line feed, as the log file would hold them.
    std::string Text() const {
        std::string text;
        for (const std::string& line : Lines()) text += line + '\n';
        return text;
    }
    // True when some line (prefix included) equals `line` exactly.
    bool Contains(std::string_view line) const { return Count(line) > 0; }
    // How many lines (prefix included) equal `line` exactly.
    size_t Count(std::string_view line) const {
        const std::vector<std::string> lines = Lines();
        return size_t(std::count(lines.begin(), lines.end(), line));
    }
    // True when some line (prefix included) holds `fragment`.
    bool ContainsText(std::string_view fragment) const {
        for (const std::string& l : Lines())
            if (l.find(fragment) != std::string::npos) return true;
        return false;
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Entries.size();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Entries.clear();
    }

private:
    // Called by the logger on the writing thread, under the logger's mutex.
    static void OnLine(void* context, int level, const char* message) {
        auto* self = static_cast<LogCapture*>(context);
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        self->m_Entries.push_back(Entry{level, message ? message : ""});
    }

    mutable std::mutex m_Mutex;
    std::vector<Entry> m_Entries;
};

// Makes a scratch folder and points the temporary folder at its missing
// subfolder "tmp" (the logger creates it on ReloadPath). When destroyed it
// restores the default temporary folder and removes the scratch folder; the
// logger keeps the removed path and drops its file writes (observers still see
// every line) until the next ScopedLogFolder.
class ScopedLogFolder {
public:
    ScopedLogFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mirel-test-XXXXXX").string();
        if (::mkdtemp(pattern.data())) m_Root = pattern;
        tm::SetTempFolderOverride(tm::TDesC8(Folder().c_str()));
        tm::Logger::Instance().ReloadPath();
    }
    ~ScopedLogFolder() {
        tm::Logger::Instance().CloseFile();
        tm::SetTempFolderOverride(tm::TDesC8());
        std::error_code ignored;
        if (!m_Root.empty()) std::filesystem::remove_all(m_Root, ignored);
    }
    ScopedLogFolder(const ScopedLogFolder&) = delete;
    ScopedLogFolder& operator=(const ScopedLogFolder&) = delete;

    const std::string& Root() const { return m_Root; }
    // The temporary folder the logger writes into.
    std::string Folder() const { return m_Root + "/tmp"; }
    std::string LogPath() const { return Folder() + "/log.zemo.txt"; }

private:
    std::string m_Root;
};

}  // namespace mirel
