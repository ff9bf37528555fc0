#pragma once
// The generated files the stand-in serves under /media/: pictures drawn at
// start with libpng, and the test-pattern stream (MP4 and HLS), a long film of
// it (the pattern three times over, 60 s) and the ad clip made once by ffmpeg
// in the background. Everything lives in the cache folder and is made only
// when missing. Any thread.

#include "Catalogue.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace mirel::standin {

class MediaStore {
public:
    enum class ClipState { Absent, Pending, Ready, Failed };

    // `log` receives progress and failure lines; it may be empty.
    MediaStore(std::string cacheDir, std::function<void(const std::string&)> log);
    ~MediaStore();

    // Draws every picture that the cache lacks. False with a clear text when
    // the cache folder or a file cannot be written.
    bool MakePictures(const std::vector<Artwork>& artworks, std::string* error);
    // Makes the clips with ffmpeg on a thread of its own unless the cache
    // holds them already.
    void StartClips(const std::string& ffmpeg);
    // Ends a running ffmpeg and waits for the thread.
    void Stop();
    ClipState State() const;
    std::string ClipError() const;
    // True when the clips are ready within the time.
    bool WaitForClips(std::chrono::milliseconds timeout);

    struct File {
        std::shared_ptr<const std::string> bytes;
        std::string contentType;
    };
    // A served file by its name below /media/ ("logos/101.png",
    // "stream/index.m3u8"); names the store did not make are never opened.
    // Null bytes when unknown or unreadable.
    File Find(const std::string& name);
    // Whether the name is one of the clips (served only once they are ready).
    static bool IsClipName(const std::string& name);

private:
    void MakeClips(std::string ffmpeg);
    bool Run(const std::string& ffmpeg, const std::vector<std::string>& args, const std::string& logFile,
             const std::string& workFolder, std::string* error);
    void ListClips(const std::string& folder);
    void Log(const std::string& line) const;

    const std::string m_Root;
    const std::function<void(const std::string&)> m_Log;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    ClipState m_State = ClipState::Absent;
    std::string m_ClipError;
    bool m_Stopping = false;
    pid_t m_Child = 0;
    std::thread m_Thread;
    // Served name -> file on disk.
    std::map<std::string, std::string> m_Files;
    std::map<std::string, std::shared_ptr<const std::string>> m_Loaded;
};

}  // namespace mirel::standin
