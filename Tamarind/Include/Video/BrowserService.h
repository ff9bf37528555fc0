#pragma once
// The browser service: stands for an embedded web view. This build's fake
// logs, and opens web pages (http and https only) in the desktop's default
// browser:
//
//     tm::shared_ptr<tm::browser::BrowserServiceFake> browser(
//         new tm::browser::BrowserServiceFake(files, "TestBrowserSource.xml"));
//     browser->OpenWebView("https://example.org/pay");
//
// Main thread.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"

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
};

class BrowserServiceFake : public IBrowserService, public Referenced {
public:
    // `sourceFile` names the site list; this implementation never reads it.
    BrowserServiceFake(shared_ptr<FSFilter> files, const TDesC8& sourceFile);
    ~BrowserServiceFake() override;

    Sources& GetSources() override { return m_Sources; }
    void OpenBrowser(const CStringA& url) override;
    // Hands an http or https URL to the desktop's opener as one argument;
    // anything else is refused with a warning.
    void OpenWebView(const CStringA& url) override;
    void HideWebView() override;
    void RunCallback(const shared_ptr<Referenced>& object, const Functor& functor) override;

    // The opener run for each accepted URL ("xdg-open" by default; tests swap
    // it); with none, accepted URLs are only logged.
    void SetOpener(const CStringA& program) { m_Opener = program; }

private:
    Sources m_Sources;  // kept empty
    shared_ptr<FSFilter> m_Files;
    CStringA m_SourceFile;
    CStringA m_Opener = "xdg-open";
};

}  // namespace mirel::tm::browser

namespace mirel::tm {
TM_TYPE_NAME("class tm::browser::IBrowserService", browser::IBrowserService)
}  // namespace mirel::tm
