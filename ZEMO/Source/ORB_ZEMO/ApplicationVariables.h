#pragma once
// zemo::ApplicationVariables: the application's plug-in of named variables
// that skin scripts store and read back by name: integers ("$StoreInt:Name:5",
// "$StoredInt:Name:default"), wide texts ("$StoreString", "$StoredString") and
// texts ("$StoreStringId", "$StoredStringId"). It starts from the variables of
// the settings record and writes back, on SaveAppVariables, those the record's
// read-write map declares.
//
//     tm::shared_ptr<zemo::ApplicationVariables> variables(new zemo::ApplicationVariables());
//     variables->FindFunctor("$StoreInt:Volume:3")();
//     int32_t volume = 0; variables->GetInt("$StoredInt:Volume:7", volume);  // 3
//
// Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/App/Plugin.h"

#include <cstdint>
#include <map>

namespace mirel::zemo {

class ApplicationVariables final : public tm::ITmPlugin {
public:
    // Imports the variables of the running application's settings record
    // (read-write, then read-only); none when the application offers no record.
    ApplicationVariables();
    ~ApplicationVariables() override;

    tm::TDesC8 GetName() override { return "ApplicationVariables"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }

    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetString;
    using tm::DataSource::GetStringId;

    // Each takes "name:value"; without ':' the value is empty. An empty name
    // stores nothing and logs an error.
    void StoreInt(const tm::TDesC8& argument);
    void StoreString(const tm::TDesC8& argument);
    void StoreStringId(const tm::TDesC8& argument);

    // Copies the current values into the settings record's read-write map, for
    // the names that map declares; writes no file.
    void SaveAppVariables();

private:
    std::map<tm::CStringA, int32_t> m_Ints;
    std::map<tm::CStringA, tm::CString> m_Strings;
    std::map<tm::CStringA, tm::CStringA> m_StringIds;
};
TM_TYPE_NAME("class zemo::ApplicationVariables", ApplicationVariables)

}  // namespace mirel::zemo
