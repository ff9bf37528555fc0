#include "ImageSequences/LiveImageSequence.h"

#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/Tick.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Menus/Menu.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/Renderer.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/TransferLimits.h"
#include "Periphery/Url.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace mirel::tm {

namespace {

constexpr TDesC8 kFileScheme{"file://", 7};

bool IsFileUrl(const CStringA& url) { return url.Des().StartsWith(kFileScheme); }

bool IsWebUrl(const CStringA& url) {
    return url.Des().StartsWith(TDesC8("http://")) || url.Des().StartsWith(TDesC8("https://"));
}

// Braces never stand in an address (RFC 3986): these are an address
// template's placeholders ("{width}") that nobody filled.
bool HoldsTemplateBraces(const CStringA& url) { return url.Des().Find("{") >= 0 || url.Des().Find("}") >= 0; }

// Whether a path holds a ".." component ('/' and '\' separate).
bool ClimbsUp(const TDesC8& path) {
    int32_t begin = 0;
    for (int32_t i = 0; i <= path.Length(); ++i) {
        if (i < path.Length() && path[i] != '/' && path[i] != '\\') continue;
        if (i - begin == 2 && path[begin] == '.' && path[begin + 1] == '.') return true;
        begin = i + 1;
    }
    return false;
}

// Whole milliseconds of a track time, held to +-2^53 (NaN gives 0).
int64_t TrackMilliseconds(float seconds) {
    const double ms = std::trunc(double(seconds) * 1000.0);
    if (!(ms == ms)) return 0;
    return int64_t(std::clamp(ms, -9007199254740992.0, 9007199254740992.0));
}

// The texture facet of a fallback track, or null.
IAnimatedVariableProvider<shared_ptr<Texture>>* TextureFacetOf(IAnimaTrack* track) {
    if (!track) return nullptr;
    return dynamic_cast<IAnimatedVariableProvider<shared_ptr<Texture>>*>(
        track->QueryProvider(TypeOf<shared_ptr<Texture>>()));
}

float FallbackValue(const shared_ptr<IAnimaTrack>& fallback, shared_ptr<Texture>& out) {
    if (auto* facet = TextureFacetOf(fallback.get())) return facet->GetValue(out);
    return 1.0f;
}

// ---- Web pictures whose ask failed, by address (main thread) ----

struct FailedAsk {
    uint32_t tick = 0;       // when it failed last
    weak_ptr<Menu> screen;   // the top menu then
    bool onScreen = false;   // there was one
    bool mayPass = false;    // no answer, or a server in trouble
};

std::map<std::string, FailedAsk>& FailedAsks() {
    static std::map<std::string, FailedAsk> failed;
    return failed;
}

std::string AddressKey(const CStringA& url) { return std::string(url.Ptr(), size_t(url.Length())); }

// The screen the viewer sees now: the application's top menu, or none.
shared_ptr<Menu> CurrentScreen() {
    IServiceProvider* services = GetApplicationServiceProvider();
    IGuiApplication* application = services ? FindService<IGuiApplication>(services) : nullptr;
    return application ? application->GetTopMenu() : nullptr;
}

// No answer (a transfer error, negative; -1 is a body that is no image, and
// an answer too large is the same again) or a server in trouble (5xx) may pass.
bool MayPass(const ErrorReason& error) {
    return (error.code < -1 && error.code != kTooLargeErrorCode) || (error.code >= 500 && error.code < 600);
}

// The failure that keeps `url` from being asked now, or null: the last ask
// failed on the screen shown now, less than kAskFailedAgainAfter ago.
const FailedAsk* BlockingFailure(const CStringA& url, uint32_t now) {
    const auto found = FailedAsks().find(AddressKey(url));
    if (found == FailedAsks().end()) return nullptr;
    const FailedAsk& failed = found->second;
    if (now - failed.tick >= LiveImageSequence::kAskFailedAgainAfter) return nullptr;
    const shared_ptr<Menu> screen = CurrentScreen();
    const bool sameScreen = failed.onScreen ? screen && failed.screen.get() == screen.get() : !screen;
    return sameScreen ? &failed : nullptr;
}

void NoteFailedAsk(const CStringA& url, bool mayPass) {
    std::map<std::string, FailedAsk>& failed = FailedAsks();
    const std::string key = AddressKey(url);
    if (failed.size() >= LiveImageSequence::kRememberedFailures && failed.find(key) == failed.end()) {
        const uint32_t now = GetTickCount();
        const auto oldest = std::max_element(failed.begin(), failed.end(), [now](const auto& a, const auto& b) {
            return now - a.second.tick < now - b.second.tick;
        });
        failed.erase(oldest);
    }
    FailedAsk& entry = failed[key];
    const shared_ptr<Menu> screen = CurrentScreen();
    entry.tick = GetTickCount();
    entry.screen = weak_ptr<Menu>(screen);
    entry.onScreen = bool(screen);
    entry.mayPass = mayPass;
}

}  // namespace

void LiveImageSequence::ForgetFailedAddresses() { FailedAsks().clear(); }

LiveImageSequence::LiveImageSequence() = default;

LiveImageSequence::LiveImageSequence(const CStringA& url, int32_t period) : Url(url), Period(period) {}

// Services, fallbacks, Url and settings; nothing in flight, pending or shown.
LiveImageSequence::LiveImageSequence(const LiveImageSequence& other)
    : IAnimaTrack(other),
      IAnimatedVariableProvider<shared_ptr<Texture>>(other),
      Url(other.Url),
      Period(other.Period),
      TimeOffset(other.TimeOffset),
      LoadingFallback(other.LoadingFallback),
      ErrorFallback(other.ErrorFallback),
      IsProgressive(other.IsProgressive),
      ForceCreateTexture(other.ForceCreateTexture),
      m_Renderer(other.m_Renderer),
      m_Network(other.m_Network),
      m_Timers(other.m_Timers),
      m_TextureCache(other.m_TextureCache),
      m_IsFile(other.m_IsFile) {}

// The request handle cancels its request as it goes; the timer handle stops its timer.
LiveImageSequence::~LiveImageSequence() = default;

const TypeDesc* LiveImageSequence::GetType() const { return TypeOf<LiveImageSequence>(); }

void LiveImageSequence::Serialize(ISerializator& serializator) {
    IAnimaTrack::Serialize(serializator);
    serializator.Process(MakeMember("Url", Url));
    serializator.Process(MakeMember("Period", Period));
    serializator.Process(MakeMember("TimeOffset", TimeOffset));
    // Writers name a fallback's class, so that it is made again by that name.
    const TDesC8 loadingClass = LoadingFallback ? LoadingFallback->GetClassName() : TDesC8();
    const TDesC8 errorClass = ErrorFallback ? ErrorFallback->GetClassName() : TDesC8();
    ISerializator::SerializeObject(serializator, MakeMember("LoadingFallback", LoadingFallback, 0, loadingClass));
    ISerializator::SerializeObject(serializator, MakeMember("ErrorFallback", ErrorFallback, 0, errorClass));
    serializator.Process(MakeMember("IsProgressive", IsProgressive));
    serializator.Process(MakeMember("ForceCreateTexture", ForceCreateTexture));
}

bool LiveImageSequence::IsTextureNew() const {
    const int32_t frameId = m_AnimaControl ? m_AnimaControl->FrameId : -1;
    return m_TextureUnseen || frameId <= m_NewUntilFrameId;
}

bool LiveImageSequence::IsActive() { return !(Period < 0 && m_Texture && !IsTextureNew()); }

bool LiveImageSequence::HasValue() {
    if (m_Texture) return IsTextureNew();
    return LoadingFallback ? LoadingFallback->HasValue() : false;
}

bool LiveImageSequence::UpdateTime(float timeStep, int32_t frameId) {
    if (Url.IsEmpty() || !UpdateBaseTime(timeStep, frameId)) return false;
    if (m_RestOver) return true;  // GetValue asks again
    // The fallbacks' own time step only: their overrides would fetch or flip by themselves.
    if (m_Error && ErrorFallback) return ErrorFallback->UpdateBaseTime(timeStep, frameId);
    if (!m_Texture && LoadingFallback) return LoadingFallback->UpdateBaseTime(timeStep, frameId);
    return Period >= 0 || !m_Texture || IsTextureNew();
}

void LiveImageSequence::Start(IServiceProvider* services) {
    if (m_Renderer || !services) return;
    // The scheme is a prefix: "file://" elsewhere in a web address makes no file.
    m_IsFile = IsFileUrl(Url);
    m_Renderer = FindService<Renderer>(services);
    m_Network = FindService<NetworkManager>(services);
    m_Timers = FindService<ITimerManager>(services);
    m_TextureCache = FindService<ITextureCache>(services);
    if (Period == 0) TMLOG(LogWarning, "LiveImageSequence: Period 0 is not a period; ", tm_private::MaskUrlSecrets(Url),
                           " is fetched once");
    if (LoadingFallback) LoadingFallback->Start(services);
    if (ErrorFallback) ErrorFallback->Start(services);
}

shared_ptr<IAnimaTrack> LiveImageSequence::Clone() { return shared_ptr<IAnimaTrack>(new LiveImageSequence(*this)); }

IBaseAnimatedVariableProvider* LiveImageSequence::QueryProvider(const TypeDesc*) {
    return static_cast<IAnimatedVariableProvider<shared_ptr<Texture>>*>(this);
}

float LiveImageSequence::GetValue(shared_ptr<Texture>& out) {
    AnimaControl* control = m_AnimaControl.get();
    const float time = control ? control->Time : 0.0f;

    // 1. A single image another sequence already fetched.
    if (Period < 0 && !m_Texture && m_TextureCache) {
        if (shared_ptr<Texture> cached = m_TextureCache->Find(Url)) {
            SetTexture(cached);
            m_Cached = true;
        }
    }
    // 2. Finally failed; once a rest is over, asked again while shown (the
    // error fallback stays until an image comes).
    if (m_Error) {
        if (m_RestOver && !m_Request) {
            m_RestOver = false;
            Request();
        }
        return FallbackValue(ErrorFallback, out);
    }

    // 3. Requests, delayed or deferred images.
    if (!m_Timer) {
        const bool deferred = bool(m_DeferredReader);
        if (!m_Texture && !m_Request && !deferred) {
            if (m_IsFile && TimeOffset >= 1)
                ScheduleRequest(uint32_t(TimeOffset));
            else
                Request();
        } else if (!m_IsFile && Period < 0) {
            // A deferred image waits for its time; it and its file go to the cache once shown.
            if (deferred && double(time) * 1000.0 > double(TimeOffset)) {
                if (!ApplyImage(m_DeferredReader))
                    FailUndecodable();
                else if (!m_Request)
                    CacheTexture(m_DeferredFile);
                DropDeferredImage();
            } else if (!deferred && !m_Request && m_Texture) {
                CacheTexture(nullptr);
            }
        } else if (!m_IsFile && Period > 0) {
            const int64_t t = TrackMilliseconds(time);
            const int64_t q = t / Period;
            const int64_t r = t % Period;
            if (r > TimeOffset) {
                if (deferred) {
                    if (!ApplyImage(m_DeferredReader)) FailUndecodable();
                    DropDeferredImage();
                }
                const bool running = control && control->Enabled != 0 && control->PlayRate != 0.0f;
                if (q > m_LastPeriodIndex && running && m_Reserved == 0 && !m_Error) {
                    if (!m_Request) Request();
                    m_LastPeriodIndex = int32_t(q);
                }
            }
        }
    }

    // 4. The image, or the loading fallback until there is one. A texture
    // that came in before this frame is new in this frame alone: walks
    // outside the frames number theirs lower than the frames themselves.
    if (m_Texture) {
        if (m_TextureUnseen) {
            const int32_t frameId = control ? control->FrameId : -1;
            if (frameId != m_NewUntilFrameId - 1) m_NewUntilFrameId = frameId;
            m_TextureUnseen = false;
        }
        out = m_Texture;
        return control ? control->Weight : 1.0f;
    }
    return FallbackValue(LoadingFallback, out);
}

void LiveImageSequence::ScheduleRequest(uint32_t delay) {
    if (!m_Timers) {
        TMLOG(LogWarning, "LiveImageSequence: no timer manager; ", tm_private::MaskUrlSecrets(Url),
              " is not tried again");
        m_Error = true;
        return;
    }
    m_Timer = m_Timers->AddTimer(MakeMemberFunctor(this, &LiveImageSequence::Request), delay);
}

void LiveImageSequence::Request() {
    m_Timer.reset();
    if (Period < 0) --m_RequestsLeft;

    if (Url.Length() >= 8 && IsFileUrl(Url)) {
        const TDesC8 path = Url.Des().Mid(kFileScheme.Length());
        LoadingFallback.reset();
        m_Request.reset();
        if (ClimbsUp(path)) {
            TMLOG(LogWarning, "LiveImageSequence: a file address may not climb with \"..\": ",
                  tm_private::MaskUrlSecrets(Url));
            OnError(MakeNoImageError());
            return;
        }
        shared_ptr<Texture> texture = m_TextureCache ? m_TextureCache->GetTexture(path) : nullptr;
        if (!texture) {
            // Retried like a failed download, not read again every frame.
            TMLOG(LogWarning, "LiveImageSequence: no image at ", tm_private::MaskUrlSecrets(Url));
            OnError(MakeNoImageError());
            return;
        }
        SetTexture(texture);
        m_TextureCache->Add(Url, texture, nullptr, 1);
        m_Cached = true;
        return;
    }
    if (!IsWebUrl(Url)) {
        TMLOG(LogWarning, "LiveImageSequence: only http://, https:// and file:// addresses are fetched: ",
              tm_private::MaskUrlSecrets(Url));
        OnError(MakeNoImageError());
        return;
    }
    if (HoldsTemplateBraces(Url)) {
        // Asking again would send the same address: it fails at once.
        TMLOG(LogWarning, "LiveImageSequence: an address template's placeholders are not filled, nothing is asked: ",
              tm_private::MaskUrlSecrets(Url));
        m_RequestsLeft = -1;
        OnError(MakeNoImageError());
        return;
    }
    if (!m_Network) {
        TMLOG(LogWarning, "LiveImageSequence: no network manager for ", tm_private::MaskUrlSecrets(Url));
        OnError(MakeNoImageError());
        return;
    }
    if (Period < 0) {
        // Asked on this screen not long ago, and failed: not asked again yet.
        const uint32_t now = GetTickCount();
        if (const FailedAsk* failure = BlockingFailure(Url, now)) {
            m_Request.reset();
            m_Error = true;
            m_RestOver = false;
            if (failure->mayPass) {
                m_Rest = kAskFailedAgainAfter - (now - failure->tick);
                if (m_Timers) m_Timer = m_Timers->AddTimer(MakeMemberFunctor(this, &LiveImageSequence::EndRest), m_Rest);
            }
            return;
        }
    }
    auto received = MakeMemberFunction<void, TWebImage>(this, &LiveImageSequence::OnImageReceived);
    auto failed = MakeMemberFunction<void, ErrorReason>(this, &LiveImageSequence::OnRequestFailed);
    if (IsProgressive == 0) {
        m_Request = FireImageRequest(m_Network.get(), Url, received, failed, nullptr);
    } else {
        auto progress = MakeMemberFunction<void, TWebImage>(this, &LiveImageSequence::OnImageProgress);
        m_Request = FireProgressiveImageRequest(m_Network.get(), Url, progress, received, failed, nullptr);
    }
}

void LiveImageSequence::OnImageProgress(TWebImage image) {
    if (!image.reader || image.reader->GetWidth() == 0 || image.reader->GetHeight() == 0) return;
    if (m_IsFile || TimeOffset == -1) {
        // A scan that does not decode waits for the whole file.
        if (!ApplyImage(image.reader)) return;
    } else {
        m_DeferredReader = image.reader;
        m_DeferredFile = image.file;
    }
    LoadingFallback.reset();
}

void LiveImageSequence::OnImageReceived(TWebImage image) {
    m_Request.reset();
    // A header without a size: asking again at once would only bring it back.
    if (!image.reader || image.reader->GetWidth() == 0 || image.reader->GetHeight() == 0) {
        FailUndecodable();
        return;
    }
    if (IsWebPicture()) FailedAsks().erase(AddressKey(Url));
    m_Error = false;
    m_Rest = 0;
    m_RestOver = false;
    if (!m_IsFile && TimeOffset != -1) {
        m_DeferredReader = image.reader;
        m_DeferredFile = image.file;
    } else if (shared_ptr<SequenceImageReader> sequence = image.reader->AsSequence()) {
        m_Gif = sequence;
        if (!ApplyImage(sequence)) {
            FailUndecodable();
            return;
        }
        if (sequence->GetFrameCount() <= 1) {
            CacheTexture(image.file);
        } else if (m_Timers) {
            m_Timer = m_Timers->AddTimer(MakeMemberFunctor(this, &LiveImageSequence::NextGifFrame),
                                         uint32_t(std::max(sequence->GetFrameTime(), 1)));
        }
    } else {
        if (!ApplyImage(image.reader)) {
            FailUndecodable();
            return;
        }
        CacheTexture(image.file);
    }
    LoadingFallback.reset();
}

void LiveImageSequence::NextGifFrame() {
    if (!m_Gif || !m_Timers) return;
    m_Gif->SetFrame(m_Gif->GetFrame() + 1);
    if (!ApplyImage(m_Gif)) {
        FailUndecodable();
        return;
    }
    m_Timer = m_Timers->AddTimer(MakeMemberFunctor(this, &LiveImageSequence::NextGifFrame),
                                 uint32_t(std::max(m_Gif->GetFrameTime(), 1)));
}

void LiveImageSequence::CacheTexture(const shared_ptr<FileInMemory>& file) {
    if (m_Cached || !m_Texture || !m_TextureCache) return;
    m_TextureCache->Add(Url, m_Texture, file, 1);
    m_Cached = true;
}

void LiveImageSequence::DropDeferredImage() {
    m_DeferredReader.reset();
    m_DeferredFile.reset();
}

void LiveImageSequence::SetTexture(const shared_ptr<Texture>& texture) {
    m_Texture = texture;
    ++m_TextureCount;
    // New in this frame and in the next one, and until GetValue handed it out.
    m_NewUntilFrameId = (m_AnimaControl ? m_AnimaControl->FrameId : -1) + 1;
    m_TextureUnseen = true;
}

bool LiveImageSequence::ApplyImage(const shared_ptr<ImageReader>& reader) {
    if (!reader) return false;
    Texture2D* current = m_Texture ? m_Texture->AsTexture2D() : nullptr;
    if (current && ForceCreateTexture == 0 && m_Renderer && current->m_Width == reader->GetWidth() &&
        current->m_Height == reader->GetHeight() && current->GetFormat() == reader->GetPixelFormat().GetFormat()) {
        if (!current->Upload(*m_Renderer, reader)) {
            m_Texture.reset();  // it holds nothing worth showing now
            return false;
        }
        SetTexture(m_Texture);
        m_UndecodableTold = false;
        return true;
    }
    m_Texture.reset();
    shared_ptr<Texture> texture = CreateTexture(reader);
    if (!texture) return false;
    SetTexture(texture);
    m_UndecodableTold = false;
    return true;
}

shared_ptr<Texture> LiveImageSequence::CreateTexture(const shared_ptr<ImageReader>& reader) {
    if (!m_Renderer) {
        TMLOG(LogWarning, "LiveImageSequence: no renderer for ", tm_private::MaskUrlSecrets(Url));
        return nullptr;
    }
    return m_Renderer->CreateTextureFromSource(reader, m_Renderer->GetDefaultTextureParameters(), nullptr);
}

bool LiveImageSequence::IsWebPicture() const { return Period < 0 && !m_IsFile && IsWebUrl(Url); }

void LiveImageSequence::OnRequestFailed(ErrorReason error) {
    if (IsWebPicture()) {
        NoteFailedAsk(Url, MayPass(error));
        TMLOG(LogInfo, "LiveImageSequence: ", tm_private::MaskUrlSecrets(Url), " failed (", error.code,
              "); not asked again on this screen for ", kAskFailedAgainAfter / 1000, " s");
    }
    OnError(std::move(error));
}

void LiveImageSequence::OnError(ErrorReason error) {
    m_Request.reset();
    // A web picture is not asked again at once (kAskFailedAgainAfter).
    if (m_RequestsLeft < 0 || IsWebPicture()) {
        m_Error = true;
        RestAfterFailure(error);
        return;
    }
    ScheduleRequest(error.code == 404 ? kRetryAfterNotFound : kRetryAfterError);
}

void LiveImageSequence::RestAfterFailure(const ErrorReason& error) {
    // A file stays missing.
    if (m_IsFile || !IsWebUrl(Url) || !MayPass(error) || !m_Timers) return;
    m_Rest = kAskFailedAgainAfter;
    m_Timer = m_Timers->AddTimer(MakeMemberFunctor(this, &LiveImageSequence::EndRest), m_Rest);
}

void LiveImageSequence::FailUndecodable() {
    m_Request.reset();
    m_Texture.reset();
    m_Gif.reset();
    DropDeferredImage();
    m_Error = true;
    m_RestOver = false;
    m_Rest = Period > 0 ? std::max(uint32_t(Period), kRetryAfterError) : kRestAfterUndecodable;
    if (IsWebPicture()) NoteFailedAsk(Url, false);
    if (!m_UndecodableTold)
        TMLOG(LogWarning, "LiveImageSequence: the picture at ", tm_private::MaskUrlSecrets(Url),
              " does not decode; asked again in ", m_Rest / 1000, " s");
    m_UndecodableTold = true;
    m_Timer.reset();
    if (m_Timers) m_Timer = m_Timers->AddTimer(MakeMemberFunctor(this, &LiveImageSequence::EndRest), m_Rest);
}

void LiveImageSequence::EndRest() {
    m_Timer.reset();
    m_RestOver = true;
}

}  // namespace mirel::tm
