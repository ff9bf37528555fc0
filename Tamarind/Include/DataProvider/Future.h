#pragma once
// tm::Future: the subscription a data source hands out for a named event; the
// subscriber keeps it to stay subscribed.

#include "Core/Referenced.h"

namespace mirel::tm {

class Future : public Referenced {
public:
    ~Future() override;
};

}  // namespace mirel::tm
