#pragma once
// orb::ILanguagesService: the application's languages service as the service
// SDK sees it. The back-end client holds it weakly and sends its current
// interface language with every request:
//
//     if (orb::ILanguagesService* languages = weakLanguages.get())
//         locale = languages->GetLanguage();
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"

namespace mirel::tm {
class SceneDataProvider;
}  // namespace mirel::tm

namespace mirel::orb {

// The implementing class is counted through its own tm::Referenced base; this
// face carries the weak record through which the SDK holds the service.
class ILanguagesService {
public:
    // Selects the interface language and makes the application reload its skin.
    virtual void ChangeLanguage(const tm::CStringA& code) = 0;
    virtual void SetContentLanguage(const tm::CStringA& code, const tm::CString& name) = 0;
    // The languages for the skin, a new provider on every call.
    virtual tm::shared_ptr<tm::SceneDataProvider> CreateLanguagesSource() = 0;
    // The skin's entry of the language with that code, or null.
    virtual tm::shared_ptr<tm::SceneDataProvider> GetLanguageInfo(const tm::CStringA& code) = 0;
    // The current interface language code.
    virtual tm::CStringA GetLanguage() = 0;
    virtual tm::CStringA GetContentLanguageId() = 0;
    virtual tm::CStringA GetDefaultLanguage() = 0;

    tm::WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

protected:
    ILanguagesService() = default;
    ILanguagesService(const ILanguagesService&) = delete;
    ILanguagesService& operator=(const ILanguagesService&) = delete;
    // Not deleted through this face.
    ~ILanguagesService() = default;

private:
    mutable tm::WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class orb::ILanguagesService", ILanguagesService)

}  // namespace mirel::orb
