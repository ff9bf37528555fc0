#pragma once
// tm::CalculatorService: the named functions an expression can call, in two
// tables. Value functions compute from their arguments alone; data-source
// functions also receive the data source in scope of the calculation and are
// called only while it is alive. Names are exact bytes (case-sensitive);
// registering a name again replaces its function.
//
//     service->RegisterValueFunction("PhoneParse", &PhoneParse);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"

#include <memory>

namespace mirel::tm {

class DataSource;

// Called on the main thread during a calculation. Arguments are the caller's:
// a function may copy them (copies share the value) but keeps no pointer to
// them. Each fills and returns `result`; a data-source function is called only
// while its data source is alive.
using ValueFunction = variant& (*)(variant& result, const variant* arguments, int count);
using DataSourceFunction = variant& (*)(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                                        int count);

class CalculatorService : public WeakReferenced {
public:
    CalculatorService();
    ~CalculatorService() override;
    CalculatorService(const CalculatorService&) = delete;
    CalculatorService& operator=(const CalculatorService&) = delete;

    // Enters the framework's built-in functions.
    void RegisterBuiltins();

    void RegisterValueFunction(const TDesC8& name, ValueFunction function);
    void RegisterDataSourceFunction(const TDesC8& name, DataSourceFunction function);

    // The function registered under the name, or null.
    ValueFunction FindValueFunction(const TDesC8& name) const;
    DataSourceFunction FindDataSourceFunction(const TDesC8& name) const;

    // The application's service-provider face that made the service (weak; may be empty).
    weak_ptr<IServiceProvider> m_Services;

private:
    struct Tables;
    std::unique_ptr<Tables> m_Tables;
};
TM_TYPE_NAME("class tm::CalculatorService", CalculatorService)

}  // namespace mirel::tm
