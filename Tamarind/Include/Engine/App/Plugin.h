#pragma once
// tm::ITmPlugin: the base of the application's plug-ins. A plug-in is counted,
// offers services by type and answers names as a data source; scripts reach it
// by its name, and the application's name walk asks it with the names that
// begin with its data-source name (all names when that is empty).
//
//     class ClockPlugin : public tm::ITmPlugin {
//         tm::TDesC8 GetName() override { return "ClockPlugin"; }
//         void* GetService(const tm::TypeDesc*) override { return nullptr; }
//     };
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/DataSource.h"

namespace mirel::tm {

class ITmPlugin : public Referenced, public IServiceProvider, public DataSource {
public:
    ITmPlugin() = default;
    ITmPlugin(const ITmPlugin&) = delete;
    ITmPlugin& operator=(const ITmPlugin&) = delete;
    // Weak pointers to the plug-in read null from here on.
    ~ITmPlugin() override;

    // The name scripts use; may be empty.
    virtual TDesC8 GetName() = 0;

    // The first part of the names the application hands to this plug-in; empty
    // when the plug-in is asked with every name whole.
    const CStringA& GetDataSourceName() const noexcept { return m_DataSourceName; }

    using DataSource::GetWeakSelfHolder;

protected:
    CStringA m_DataSourceName;
};
TM_TYPE_NAME("class tm::ITmPlugin", ITmPlugin)

}  // namespace mirel::tm
