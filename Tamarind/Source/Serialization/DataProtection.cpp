#include "Serialization/DataProtection.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/Paths.h"
#include "Core/TerminalReport.h"
#include "FIO/SetAside.h"
#include "Serialization/TextForms.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mirel::tm {
namespace {

constexpr char kProductFolder[] = "/Mirel";
constexpr char kKeyFileName[] = "/DataProtection.key";
constexpr char kAlternateKeyFileName[] = "/DataProtection.alt.key";
constexpr char kSetAsideSuffix[] = ".bad";
constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr size_t kMacBytes = crypto_secretbox_MACBYTES;
static_assert(kKeyBytes == 32);

struct KeyState {
    std::mutex mutex;
    CStringA folderOverride;
    bool loaded = false;
    bool chosen = false;  // the key file was chosen for the folder
    std::string path;     // the chosen key file; empty when none can serve
    unsigned char key[kKeyBytes];
};

KeyState& State() {
    static KeyState state;
    return state;
}

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

CStringA KeyFolderLocked(const KeyState& state) {
    if (!state.folderOverride.IsEmpty()) return state.folderOverride;
    const CStringA appData = GetAppDataFolder();
    if (appData.IsEmpty()) return CStringA();
    return CStringA(TrimTrailingSeparators(appData)) + kProductFolder;
}

// Creates the folder and its missing parents, each private to the user.
bool MakeFolders(const std::string& folder) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != '/') continue;
        const std::string part = folder.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadAll(int fd, unsigned char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Reads an existing key file: a plain file of the user, exactly the key's size.
// Answers 1 when read, 0 when the file does not exist, -1 when it is unusable
// (`problem` says why). A pipe in its place does not hold the open.
int ReadKeyFile(const std::string& path, unsigned char* key, std::string& problem) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return 0;  // no file (or no folder) there
        problem = errno == ELOOP ? "is a link" : std::string("cannot be opened (") + std::strerror(errno) + ")";
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        problem = "is not a plain file";
    else if (st.st_uid != geteuid())
        problem = "belongs to another user";
    else if (st.st_size != off_t(kKeyBytes))
        problem = st.st_size == 0 ? "is empty" : "holds " + std::to_string(st.st_size) + " bytes, not " +
                                                      std::to_string(kKeyBytes);
    if (problem.empty() && (st.st_mode & 077) != 0) {
        TMLOG(LogWarning, "DataProtection: the key file was open to others; made private: ", path.c_str());
        fchmod(fd, 0600);
    }
    if (problem.empty() && !ReadAll(fd, key, kKeyBytes)) problem = "cannot be read";
    close(fd);
    if (problem.empty()) return 1;
    sodium_memzero(key, kKeyBytes);
    return -1;
}

// A new key goes to a private temporary file that is then linked under the
// final name, so a reader never sees a partial key and two processes that
// create at once agree on one key.
bool CreateKeyFile(const std::string& folder, const std::string& path, unsigned char* key) {
    if (!MakeFolders(folder)) {
        TMLOG(LogError, "DataProtection: cannot create the folder: ", folder.c_str());
        return false;
    }
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());  // mode 0600
    if (fd < 0) {
        TMLOG(LogError, "DataProtection: cannot create the key file in: ", folder.c_str());
        return false;
    }
    randombytes_buf(key, kKeyBytes);
    const bool written = WriteAll(fd, key, kKeyBytes) && fsync(fd) == 0;
    close(fd);
    if (!written) {
        unlink(temporary.c_str());
        sodium_memzero(key, kKeyBytes);
        TMLOG(LogError, "DataProtection: cannot write the key file: ", path.c_str());
        return false;
    }
    const bool linked = link(temporary.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    unlink(temporary.c_str());
    if (linked) {
        TMLOG(LogInfo, "DataProtection: created the key file: ", path.c_str());
        return true;
    }
    sodium_memzero(key, kKeyBytes);
    std::string problem;
    if (linkError == EEXIST) return ReadKeyFile(path, key, problem) == 1;
    TMLOG(LogError, "DataProtection: cannot create the key file: ", path.c_str());
    return false;
}

// Whether a key file is there: 1 usable, 0 missing, -1 unusable (`problem`).
int ProbeKeyFile(const std::string& path, std::string& problem) {
    unsigned char probe[kKeyBytes];
    const int found = ReadKeyFile(path, probe, problem);
    sodium_memzero(probe, sizeof probe);
    return found;
}

// Moves an unusable key file to "<file>.bad" (earlier copies moving on) so
// that a new key can take its name, and says so; false, `why` saying why, when
// it cannot be moved. A new key is the handled outcome: a warning.
bool SetAsideKeyFile(const std::string& path, const std::string& problem, std::string& why) {
    CStringA reason;
    if (!SetAsideFile(TDesC8(path.c_str()), reason)) {
        why = reason.CStr();
        return false;
    }
    TMREPORT(LogWarning, "the data protection key ", path, " ", problem, ": set aside as ", path, kSetAsideSuffix,
             "; a new key is made, so stored passwords and sessions are asked for again");
    return true;
}

// The key file to use in the folder; empty when none can serve. An unusable
// "DataProtection.key" (empty, short, not a plain file, another user's,
// unreadable) is set aside as "DataProtection.key.bad", so that a new key is
// made in its place; one that cannot be moved stays, and the key lives in
// "DataProtection.alt.key" instead, which is also used when it is there and
// the usual file is missing. An unusable alternate is set aside the same way.
// A key is promised in a file only where it is there or can be made: a folder
// that cannot be written gets no key (the host says that folder on the terminal).
// Where a key serves, the lines are warnings; where none can, errors.
std::string ChooseKeyFileLocked(const std::string& folder) {
    const std::string path = folder + kKeyFileName;
    const std::string alternate = folder + kAlternateKeyFileName;
    std::string problem;
    const int found = ProbeKeyFile(path, problem);
    if (found == 1) return path;
    std::string alternateProblem;
    const int alternateFound = ProbeKeyFile(alternate, alternateProblem);
    std::string why;
    if (found == 0) {
        if (alternateFound == 1) return alternate;
        // The usual name is free for a new key either way.
        if (alternateFound < 0 && !SetAsideKeyFile(alternate, alternateProblem, why))
            TMLOG(LogWarning, "DataProtection: the key file ", alternate, " ", alternateProblem,
                  " and cannot be set aside (", why, ")");
        return path;
    }
    // A usable alternate holds the stored secrets: it stays the key, and the
    // unusable first file goes aside when it can.
    if (alternateFound == 1) {
        CStringA reason;
        if (SetAsideFile(TDesC8(path.c_str()), reason))
            TMLOG(LogWarning, "DataProtection: the key file ", path, " ", problem, ": set aside as ", path,
                  kSetAsideSuffix, "; the key stays in ", alternate);
        else
            TMREPORT(LogWarning, "the data protection key ", path, " ", problem, " and cannot be set aside (", reason,
                     "); the key is kept in ", alternate, " instead");
        return alternate;
    }
    if (SetAsideKeyFile(path, problem, why)) return path;
    const std::string instead = "the data protection key " + path + " " + problem + " and cannot be set aside (" + why +
                                "); the key is kept in " + alternate + " instead";
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        TMLOG(LogError, "DataProtection: the key file ", path, " ", problem, ", and ", folder, " cannot be written (",
              std::strerror(errno), "): there is no key");
        return std::string();
    }
    std::string alternateWhy;
    if (alternateFound < 0 && !SetAsideKeyFile(alternate, alternateProblem, alternateWhy)) {
        TMREPORT(LogError, "the data protection key ", path, " ", problem, " and cannot be set aside (", why,
                 "), nor can ", alternate, ", which ", alternateProblem, " (", alternateWhy,
                 "): stored passwords and sessions are not kept");
        return std::string();
    }
    TMREPORT(LogWarning, instead);
    return alternate;
}

// Loads the key once per process (per folder); `create` makes it when missing.
bool LoadKeyLocked(KeyState& state, bool create) {
    if (state.loaded) return true;
    const CStringA folder = KeyFolderLocked(state);
    if (folder.IsEmpty()) {
        TMLOG(LogError, "DataProtection: there is no settings folder for the key");
        return false;
    }
    const std::string folderPath(folder.Ptr(), size_t(folder.Length()));
    if (!state.chosen) {
        state.path = ChooseKeyFileLocked(folderPath);
        state.chosen = true;
    }
    if (state.path.empty()) return false;  // said when it was chosen
    std::string problem;
    const int found = ReadKeyFile(state.path, state.key, problem);
    if (found < 0) {
        TMLOG(LogError, "DataProtection: the key file ", state.path, " ", problem);
        return false;
    }
    if (found == 0 && !(create && CreateKeyFile(folderPath, state.path, state.key))) return false;
    state.loaded = true;
    return true;
}

bool LooksLikeBlob(const TDesC8& text) {
    if (text.Length() < int32_t(2 * (kNonceBytes + kMacBytes)) || text.Length() % 2 != 0) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace

CStringA ProtectString(const TDesC8& bytes) {
    TMCHECKM(SodiumReady(), "Data protection is not available");
    const size_t length = size_t(bytes.Length() > 0 ? bytes.Length() : 0);
    std::vector<unsigned char> blob(kNonceBytes + kMacBytes + length);
    {
        KeyState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        TMCHECKM(LoadKeyLocked(state, true), "Data protection has no key");
        randombytes_buf(blob.data(), kNonceBytes);
        const int sealed = crypto_secretbox_easy(blob.data() + kNonceBytes,
                                                 reinterpret_cast<const unsigned char*>(bytes.Ptr()),
                                                 length, blob.data(), state.key);
        TMCHECKM(sealed == 0, "Data protection failed to encrypt");
    }
    return EncodeHex(TDesC8(reinterpret_cast<const char*>(blob.data()), int32_t(blob.size())));
}

CStringA UnprotectString(const TDesC8& hexText) {
    if (hexText.IsEmpty() || !SodiumReady()) return CStringA();
    std::vector<uint8_t> blob;
    DecodeHex(hexText, blob);
    if (blob.size() < kNonceBytes + kMacBytes) return CStringA();
    const size_t length = blob.size() - kNonceBytes - kMacBytes;
    std::vector<unsigned char> plain(length + 1);
    {
        KeyState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!LoadKeyLocked(state, false)) return CStringA();
        if (crypto_secretbox_open_easy(plain.data(), blob.data() + kNonceBytes, blob.size() - kNonceBytes,
                                       blob.data(), state.key) != 0)
            return CStringA();
    }
    CStringA text(reinterpret_cast<const char*>(plain.data()), int32_t(length));
    sodium_memzero(plain.data(), plain.size());
    return text;
}

CStringA ReadProtectedText(const TDesC8& memberName, const TDesC8& text) {
    if (text.IsEmpty()) return CStringA(text);
    CStringA plain = UnprotectString(text);
    if (!plain.IsEmpty()) return plain;
    // Another key's secret is never used as the value itself (sent as a password).
    if (LooksLikeBlob(text)) {
        TMLOG(LogWarning, "Protected value cannot be decrypted, treated as absent: ", memberName);
        return CStringA();
    }
    TMLOG(LogWarning, "Protected value stored unencrypted: ", memberName);
    return CStringA(text);
}

void SetDataProtectionFolder(const TDesC8& folder) {
    KeyState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.folderOverride = CStringA(TrimTrailingSeparators(folder));
    state.loaded = false;
    state.chosen = false;
    state.path.clear();
    sodium_memzero(state.key, sizeof state.key);
}

CStringA GetDataProtectionKeyPath() {
    KeyState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.path.empty()) return CStringA(state.path.c_str());
    const CStringA folder = KeyFolderLocked(state);
    if (folder.IsEmpty()) return folder;
    return folder + kKeyFileName;
}

}  // namespace mirel::tm
