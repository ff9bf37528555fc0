/*
 * Draws pictures with libpng, makes video clips by running ffmpeg, and serves both from memory by
 * name. MakePictures works on the caller's thread; StartClips starts one worker thread that makes
 * the clips or finds them in the cache, and then moves the state from Pending to Ready or Failed.
 * Both enter their results in a table from served name to path, which Find reads, keeping the
 * bytes it has loaded. A single mutex guards the table, the state and the id of the running
 * ffmpeg. Stop ends the worker for good: no clips can be started after it.
 */
#include "Media.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mirel::standin {

namespace fs = std::filesystem;

namespace {

// Bumped whenever the drawing or the clips change, so old caches are not used.
constexpr const char* kCacheVersion = "v3";
constexpr int kStreamSeconds = 20;
constexpr int kAdSeconds = 6;

// Fills a buffer of four bytes per pixel, in the order red, green, blue, alpha, row by row without
// gaps, as WritePng hands it to libpng. The colour is packed as 0xRRGGBB.
std::vector<uint8_t> Draw(const Artwork& art) {
    std::vector<uint8_t> pixels(size_t(art.width) * size_t(art.height) * 4);
    const uint8_t r = uint8_t(art.rgb >> 16), g = uint8_t(art.rgb >> 8), b = uint8_t(art.rgb);
    // The centre lies between pixels when a side is even, so the disc comes out symmetric. In a 4
    // x 4 picture it is 1.5 and the radius 2: a corner pixel has 1.5² + 1.5² = 4.5, more than 4,
    // and becomes transparent.
    const double cx = (art.width - 1) / 2.0, cy = (art.height - 1) / 2.0;
    const double radius = std::min(art.width, art.height) / 2.0;
    for (int y = 0; y < art.height; ++y) {
        for (int x = 0; x < art.width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * size_t(art.width) + size_t(x)) * 4];
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
            // The lowest fifth is drawn at three fifths of the brightness: for a height of 100
            // these are rows 80 to 99, and a channel value of 200 becomes 120.
            if (art.shape == Artwork::Band && y >= art.height * 4 / 5) {
                p[0] = uint8_t(r * 3 / 5), p[1] = uint8_t(g * 3 / 5), p[2] = uint8_t(b * 3 / 5);
            } else if (art.shape == Artwork::Disc) {
                const double dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy > radius * radius) p[3] = 0;
            }
        }
    }
    return pixels;
}

bool WritePng(const std::string& path, const Artwork& art, std::string* error) {
    const std::vector<uint8_t> pixels = Draw(art);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(art.width);
    image.height = png_uint_32(art.height);
    image.format = PNG_FORMAT_RGBA;
    // Written under a temporary name and then renamed, because MakePictures takes any file with
    // the final name as finished: a half-written one would be kept in the cache. The process id
    // keeps two processes that share the cache from writing to the same temporary file.
    const std::string temporary = path + ".part-" + std::to_string(::getpid());
    if (!png_image_write_to_file(&image, temporary.c_str(), 0, pixels.data(), 0, nullptr)) {
        *error = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    std::error_code failed;
    fs::rename(temporary, path, failed);
    if (failed) {
        *error = "cannot write " + path + ": " + failed.message();
        fs::remove(temporary, failed);
        return false;
    }
    return true;
}

const char* ContentType(const std::string& name) {
    const auto ends = [&](const char* suffix) { return name.ends_with(suffix); };
    if (ends(".png")) return "image/png";
    if (ends(".mp4")) return "video/mp4";
    if (ends(".m3u8")) return "application/vnd.apple.mpegurl";
    if (ends(".ts")) return "video/mp2t";
    return "application/octet-stream";
}

// Gives the arguments for a clip with picture and tone that ffmpeg generates itself, so no input
// file is needed. The output path is left for the caller to append. At 25 frames a second, "-g 50"
// allows at most two seconds between key frames, which matches the two-second HLS segments
// MakeClips cuts without encoding again. "+faststart" puts the index at the front, so playback can
// begin before the whole file has arrived.
std::vector<std::string> Lavfi(const std::string& video, const std::string& tone, int seconds) {
    const std::string s = std::to_string(seconds);
    return {"-f",       "lavfi",    "-i",         video + "=size=640x360:rate=25:duration=" + s,
            "-f",       "lavfi",    "-i",         "sine=frequency=" + tone + ":sample_rate=48000:duration=" + s,
            "-c:v",     "libx264",  "-preset",    "veryfast",
            "-profile:v", "baseline", "-pix_fmt", "yuv420p",
            "-g",       "50",       "-c:a",       "aac",
            "-b:a",     "96k",      "-shortest",  "-movflags",
            "+faststart"};
}

}  // namespace

// The root is made absolute once, since ffmpeg runs partly in other folders, where a relative path
// would lead elsewhere.
MediaStore::MediaStore(std::string cacheDir, std::function<void(const std::string&)> log)
    : m_Root(fs::absolute(fs::path(std::move(cacheDir)) / kCacheVersion).string()), m_Log(std::move(log)) {}

// The thread must be joined before its std::thread member is destroyed, or the program would be
// terminated.
MediaStore::~MediaStore() { Stop(); }

void MediaStore::Log(const std::string& line) const {
    if (m_Log) m_Log(line);
}

bool MediaStore::MakePictures(const std::vector<Artwork>& artworks, std::string* error) {
    std::error_code failed;
    for (const char* folder : {"logos", "previews", "avatars", "posters"}) {
        fs::create_directories(m_Root + "/pictures/" + folder, failed);
        if (failed) {
            *error = "cannot make the cache folder " + m_Root + "/pictures/" + folder + ": " + failed.message();
            return false;
        }
    }
    for (const Artwork& art : artworks) {
        const std::string path = m_Root + "/pictures/" + art.name;
        // The picture is drawn outside the lock, and its name is entered only once the file
        // exists. The first failure ends the loop; pictures entered before it stay available.
        if (!fs::is_regular_file(path, failed) && !WritePng(path, art, error)) return false;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Files[art.name] = path;
    }
    return true;
}

bool MediaStore::IsClipName(const std::string& name) {
    // Any name below "stream/" counts, whether or not such a segment exists, because the segment
    // names are not known until ffmpeg has run.
    return name == "test-pattern.mp4" || name == "long-pattern.mp4" || name == "ad.mp4" || name.starts_with("stream/");
}

void MediaStore::StartClips(const std::string& ffmpeg) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Only the first call does anything. The state does not return to Absent, so a failed attempt
    // is not repeated either.
    if (m_State != ClipState::Absent || m_Stopping) return;
    m_State = ClipState::Pending;
    // One of the runs starts in another folder: a relative program path must not depend on it.
    std::error_code failed;
    // A bare name such as "ffmpeg" is left alone, so that posix_spawnp looks it up in the PATH.
    const std::string program = ffmpeg.find('/') == std::string::npos ? ffmpeg : fs::absolute(ffmpeg, failed).string();
    m_Thread = std::thread(&MediaStore::MakeClips, this, program.empty() ? ffmpeg : program);
}

void MediaStore::Stop() {
    {
        // The flag and the signal share one locked section with no gap between them: Run checks
        // the flag under the same lock before it starts a child, so either this finds the child's
        // id or Run starts nothing. The lock is released before the join, since the worker needs
        // it to finish.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
        if (m_Child > 0) ::kill(m_Child, SIGTERM);  // our own ffmpeg, by its id
    }
    if (m_Thread.joinable()) m_Thread.join();
}

MediaStore::ClipState MediaStore::State() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_State;
}

std::string MediaStore::ClipError() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ClipError;
}

bool MediaStore::WaitForClips(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The wait also ends on Failed, and at once when the clips were not started (Absent), so a
    // false result does not always mean that the time ran out.
    m_Changed.wait_for(lock, timeout, [this] { return m_State != ClipState::Pending; });
    return m_State == ClipState::Ready;
}

// Enters the finished clips under their served names, such as "stream/index.m3u8". The folder is
// read because the number of segments is up to ffmpeg; other files in it are not entered. If it
// cannot be read, the error code turns the loop into an empty one.
void MediaStore::ListClips(const std::string& folder) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const char* name : {"test-pattern.mp4", "long-pattern.mp4", "ad.mp4"}) m_Files[name] = folder + "/" + name;
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder + "/stream", failed)) {
        const std::string name = entry.path().filename().string();
        if (name == "index.m3u8" || name.ends_with(".ts")) m_Files["stream/" + name] = entry.path().string();
    }
}

void MediaStore::MakeClips(std::string ffmpeg) {
    const std::string folder = m_Root + "/clips";
    std::error_code failed;
    std::string error;
    // The marker is written last, so its presence means that all clips were made. Then ffmpeg is
    // not run at all.
    bool made = fs::is_regular_file(folder + "/complete", failed);
    if (!made) {
        Log("StandIn: making the test-pattern stream, the long film and the ad clip with " + ffmpeg);
        // The work is done in a folder of this process and renamed at the end, so a broken-off run
        // does not pass for a finished one.
        const std::string partial = m_Root + "/clips.partial-" + std::to_string(::getpid());
        fs::remove_all(partial, failed);
        fs::create_directories(partial + "/stream", failed);
        const std::string log = m_Root + "/ffmpeg.log";
        const std::vector<std::string> quiet = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
        std::vector<std::string> stream = quiet, hls = quiet, ad = quiet, film = quiet;
        for (const std::string& arg : Lavfi("testsrc2", "440", kStreamSeconds)) stream.push_back(arg);
        stream.push_back(partial + "/test-pattern.mp4");
        // Run in the "stream" folder, hence the "../" and the bare segment names.
        for (const char* arg : {"-i", "../test-pattern.mp4", "-c", "copy", "-f", "hls", "-hls_time", "2",
                                "-hls_playlist_type", "vod", "-hls_segment_filename", "seg%03d.ts", "index.m3u8"})
            hls.push_back(arg);
        // The long film: the test pattern three times over, copied (no second encoding).
        for (const char* arg : {"-stream_loop", "2", "-i", "test-pattern.mp4", "-c", "copy", "-movflags", "+faststart",
                                "long-pattern.mp4"})
            film.push_back(arg);
        for (const std::string& arg : Lavfi("testsrc", "880", kAdSeconds)) ad.push_back(arg);
        ad.push_back(partial + "/ad.mp4");
        // The order matters: the HLS stream and the long film are both copied from
        // test-pattern.mp4, which the first run makes. The chain stops at the first failure, so
        // error describes that one.
        made = Run(ffmpeg, stream, log, {}, &error) && Run(ffmpeg, hls, log, partial + "/stream", &error) &&
               Run(ffmpeg, film, log, partial, &error) && Run(ffmpeg, ad, log, {}, &error);
        if (made) {
            std::ofstream(partial + "/complete") << "made by mirel-standin\n";
            fs::rename(partial, folder, failed);
            // Another stand-in may have made the same folder meanwhile.
            if (failed) {
                fs::remove_all(partial, failed);
                // The other process's folder is as good as this one, provided it carries the
                // marker.
                made = fs::is_regular_file(folder + "/complete", failed);
                if (!made) error = "cannot move the clips into " + folder;
            }
        } else {
            fs::remove_all(partial, failed);
        }
    }
    // The names are entered before the state turns Ready, so whoever sees Ready can find the
    // clips.
    if (made) ListClips(folder);
    bool stopping;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_State = made ? ClipState::Ready : ClipState::Failed;
        m_ClipError = error;
        stopping = m_Stopping;
        m_Changed.notify_all();
    }
    // Logged after the lock is released, so that the log function may itself call State or
    // ClipError without a deadlock. A failure caused by Stop is not reported.
    if (made) Log("StandIn: media ready");
    else if (!stopping) Log("StandIn: media failed: " + error);
}

// Runs ffmpeg with the arguments in the folder (the current one when empty)
// and waits for it.
bool MediaStore::Run(const std::string& ffmpeg, const std::vector<std::string>& args, const std::string& logFile,
                     const std::string& workFolder, std::string* error) {
    std::vector<std::string> all = {ffmpeg};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of all, which must not change until the child has been
    // started.
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output and errors go to one log in append mode, so the four runs add to it in turn.
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The server's sockets must not live on in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!workFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());
    // A program that waits for SIGTERM blocks it; the child must not inherit that.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal would stay ignored in the new program. SIGTERM must work there, since Stop
    // relies on it to end a long run.
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags the mask and the default signals set above would have no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    int started;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // ECANCELED stands for a stop that came before the start. posix_spawnp returns its error
        // code rather than setting errno, so both cases can be told apart by this one value.
        started = m_Stopping ? ECANCELED : posix_spawnp(&child, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
        if (started == 0) m_Child = child;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (started != 0) {
        *error = started == ECANCELED ? "stopped" : "cannot run " + ffmpeg + ": " + std::strerror(started);
        return false;
    }
    int status = 0;
    // A signal to this process can interrupt the wait; it is then taken up again, or the child's
    // result would be lost.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Child = 0;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *error = ffmpeg + (WIFSIGNALED(status) ? " was stopped by signal " + std::to_string(WTERMSIG(status))
                                           : " failed with exit code " + std::to_string(WEXITSTATUS(status))) +
             "; see " + logFile;
    return false;
}

// The lock is held while the file is read, so two requests for the same name do not load it twice.
// The bytes stay in memory from then on and are shared with the callers, and later changes on disk
// are not seen. A failed read is not remembered, so the next request tries again.
MediaStore::File MediaStore::Find(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (const auto loaded = m_Loaded.find(name); loaded != m_Loaded.end()) return {loaded->second, ContentType(name)};
    const auto file = m_Files.find(name);
    if (file == m_Files.end()) return {};
    std::ifstream in(file->second, std::ios::binary);
    if (!in) return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto shared = std::make_shared<const std::string>(bytes.str());
    m_Loaded[name] = shared;
    return {shared, ContentType(name)};
}

}  // namespace mirel::standin
