#pragma once
// The browser service: stands for an embedded web view. This build's fake
// logs, and opens web pages (http and https only) in the desktop's default
// browser:
//
//     tm::shared_ptr<tm::browser::BrowserServiceFake> browser(
//         new tm::browser::BrowserServiceFake(files, "TestBrowserSource.xml"));
//     browser->OpenWebView("https://example.org/pay");
//
// Main thread; the fake watches an opener's start on a thread of its own.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mirel::tm {
class FSFilter;
}  // namespace mirel::tm

namespace mirel::tm::browser {

class IBrowserService {
public:
    using Sources = std::vector<CStringA>;

    virtual ~IBrowserService() = default;

    virtual Sources& GetSources() = 0;
    virtual void OpenBrowser(const CStringA& url) = 0;
    virtual void OpenWebView(const CStringA& url) = 0;
    virtual void HideWebView() = 0;
    // Calls `functor` when the browser is done with `object`.
    virtual void RunCallback(const shared_ptr<Referenced>& object, const Functor& functor) = 0;
    // OpenWebView, then how it went, from the calling thread's dispatch
    // queue: `onOpened` once the page was handed on, `onFailed` when it could
    // not be opened; exactly one of them runs, once. This default cannot tell:
    // the page counts as handed on.
    virtual void StartWebView(const CStringA& url, const Functor& onOpened, const Functor& onFailed);
};

class BrowserServiceFake : public IBrowserService, public Referenced {
public:
    // `sourceFile` names the site list; this implementation never reads it.
    BrowserServiceFake(shared_ptr<FSFilter> files, const TDesC8& sourceFile);
    ~BrowserServiceFake() override;

    Sources& GetSources() override { return m_Sources; }
    void OpenBrowser(const CStringA& url) override;
    // StartWebView without anyone to tell.
    void OpenWebView(const CStringA& url) override;
    void HideWebView() override;
    void RunCallback(const shared_ptr<Referenced>& object, const Functor& functor) override;
    // Hands an http or https URL to the desktop's opener as one argument;
    // anything else is refused (level 2, a failure). The page counts as
    // handed on when the opener ends with 0 within the start window or still
    // runs after it; an opener that cannot be started, or ends otherwise
    // within the window, is a failure logged at level 2. Without an opener
    // the page is only logged and counts as handed on.
    void StartWebView(const CStringA& url, const Functor& onOpened, const Functor& onFailed) override;

    static constexpr uint32_t kStartWindowMs = 5000;
    // The opener run for each accepted URL ("xdg-open" by default; tests swap
    // it) and its start window; with none, accepted URLs are only logged.
    void SetOpener(const CStringA& program, uint32_t startWindowMs = kStartWindowMs) {
        m_Opener = program;
        m_StartWindowMs = startWindowMs;
    }

private:
    class Starts;

    Sources m_Sources;  // kept empty
    shared_ptr<FSFilter> m_Files;
    CStringA m_SourceFile;
    CStringA m_Opener = "xdg-open";
    uint32_t m_StartWindowMs = kStartWindowMs;
    // The openers being watched; unset until the first start.
    std::unique_ptr<Starts> m_Starts;
};

}  // namespace mirel::tm::browser

namespace mirel::tm {
TM_TYPE_NAME("class tm::browser::IBrowserService", browser::IBrowserService)
}  // namespace mirel::tm
