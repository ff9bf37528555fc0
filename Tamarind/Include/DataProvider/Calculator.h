#pragma once
// The expression language: short texts such as GetInt('Volume') * 2 + 1 or
// IsString('Title') AND Index > 3, evaluated directly from the text against a
// data source and the calculator service's functions.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Variant.h"

namespace mirel::tm {

class CalculatorService;
class DataSource;

// The value of the expression, or an empty variant when the service is
// missing or anything in the evaluation fails (the failure is logged as the
// exception is built). Never throws. The data source may be empty; bare names
// and data-source functions then fail. Main thread.
variant Calculate(const shared_ptr<CalculatorService>& service, const weak_ptr<DataSource>& dataSource,
                  const TDesC8& text) noexcept;

}  // namespace mirel::tm
