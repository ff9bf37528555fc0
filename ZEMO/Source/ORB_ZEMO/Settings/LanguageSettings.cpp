/*
 * Keeps the interface and content languages in the settings record and carries a change through to
 * what depends on it. SetLanguage checks the code, stores it, then updates skin folders and text
 * direction before saving; SetContentLanguage saves, then tells the back-end client. The
 * operations fetch the record anew through LanguageSettingsRecord, so none of them holds on to it
 * between calls.
 */
#include "ORB_ZEMO/Settings/LanguageSettings.h"

#include "Core/Logger.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Protocols/Interfaces/TVService.h"

namespace mirel::zemo {

bool IsRightToLeftLanguage(const tm::TDesC8& code) {
    return code == tm::TDesC8("fa") || code == tm::TDesC8("ar") || code == tm::TDesC8("hb");
}

std::vector<tm::CStringA> LanguageFolderNames(const tm::TDesC8& code) {
    std::vector<tm::CStringA> folders{tm::CStringA(code)};
    if (IsRightToLeftLanguage(code)) folders.emplace_back("rtl");
    return folders;
}

bool IsAcceptedLanguageCode(const tm::TDesC8& code) {
    // An empty code fails the length test. "pt-BR" passes with 5 characters, while "a/b" fails at
    // the '/', so "Loc_" + code + ".txt" stays a single file name.
    if (code.Length() < 1 || code.Length() > 15) return false;
    for (int32_t i = 0; i < code.Length(); ++i) {
        const char c = code[i];
        const bool accepted = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                              c == '-';
        if (!accepted) return false;
    }
    return true;
}

ILanguageSettings::~ILanguageSettings() = default;

void LanguageSettingsBase::SetLanguage(const tm::CStringA& code) {
    if (!IsAcceptedLanguageCode(code)) {
        TMLOG(tm::LogError, "SetLanguage: language code \"", code, "\" refused");
        return;
    }
    ZEMOSettings* settings = LanguageSettingsRecord();
    if (!settings) return;
    settings->Language = code;
    if (m_ExtraFolders) m_ExtraFolders(LanguageFolderNames(code));
    ApplyRightToLeft(IsRightToLeftLanguage(code));
    SaveLanguageSettings();
}

tm::CStringA LanguageSettingsBase::GetLanguage() {
    ZEMOSettings* settings = LanguageSettingsRecord();
    return settings ? settings->Language : tm::CStringA();
}

tm::CStringA LanguageSettingsBase::GetContentLanguageId() {
    ZEMOSettings* settings = LanguageSettingsRecord();
    if (!settings) return tm::CStringA();
    return settings->ContentLanguageId.IsEmpty() ? settings->Language : settings->ContentLanguageId;
}

void LanguageSettingsBase::SetContentLanguage(const tm::CStringA& code, const tm::CString& name) {
    ZEMOSettings* settings = LanguageSettingsRecord();
    // The comparison uses the effective id: with an empty ContentLanguageId and Language "ru",
    // passing "ru" stores nothing, and the content language goes on following the interface
    // language.
    if (!settings || code == GetContentLanguageId()) return;
    settings->ContentLanguageId = code;
    settings->ContentLanguage = name;
    SaveLanguageSettings();
    if (orb::ITVService* client = ContentLanguageClient()) client->OnContentLanguageChanged();
}

}  // namespace mirel::zemo
