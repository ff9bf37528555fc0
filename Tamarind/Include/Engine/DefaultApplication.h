#pragma once
// tm::DefaultApplication: the application framework's base of the program's
// application object. Here: the calculator service it owns and its service
// lookup, through which plug-ins register functions and callers reach
// tm::Calculate. Main thread.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/TypeDesc.h"
#include "DataProvider/CalculatorService.h"

namespace mirel::tm {

class DefaultApplication : public IServiceProvider {
public:
    DefaultApplication() = default;
    ~DefaultApplication() override = default;
    DefaultApplication(const DefaultApplication&) = delete;
    DefaultApplication& operator=(const DefaultApplication&) = delete;

    // Start-up, once: a new service with empty tables replaces any stored
    // before, then the built-in functions are entered into it.
    void CreateCalculatorService() {
        m_CalculatorService = shared_ptr<CalculatorService>(new CalculatorService());
        m_CalculatorService->RegisterBuiltins();
    }

    // TypeOf<CalculatorService*>() gives the calculator service (null before
    // it is created); any other type gives null.
    void* GetService(const TypeDesc* type) override {
        if (type == TypeOf<CalculatorService*>()) return m_CalculatorService.get();
        return nullptr;
    }

protected:
    shared_ptr<CalculatorService> m_CalculatorService;
};

}  // namespace mirel::tm
