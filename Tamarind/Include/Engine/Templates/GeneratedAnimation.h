#pragma once
// Generated animations: the per-element data source that animation template
// key texts read while one track template is generated, and the building of a
// key-frame track for the member a tm::TrackGenerator selected.
//
//     tm::TrackDataSource element(generator, 2, 1.0f, 5, root);
//     float begin = 0; element.GetReal("BeginElTime", begin);   // 0.4
//
// Main thread only; both live for one track template's generation.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Variant.h"
#include "DataProvider/DataSource.h"

#include <cstdint>

namespace mirel::tm {

class BaseSGElement;
class Generator;
struct TrackGeneratorContext;

class TrackDataSource : public DataSource {
public:
    // BeginElTime = index * TotalTime / count, EndElTime one share later. A
    // count below 1 counts as 1, so the times stay numbers.
    TrackDataSource(Generator* generator, int32_t index, float totalTime, int32_t count,
                    shared_ptr<BaseSGElement> root);
    ~TrackDataSource() override;

    // "Index", "ElementsCount", "BeginElTime", "EndElTime", "TotalTime"; a
    // generator variable as a float (the variant cast error for another
    // type); "GetMinWidth:E", the measured width of E below the root (0 and a
    // warning when missing).
    bool GetReal(const TDesC8& name, float& value) override;
    // "MemberByIndex:E:i:m:path", "Event:name", and the GetReal answers as
    // floats (the calculator looks names up through GetValue).
    bool GetValue(const TDesC8& name, variant& value) override;
    using DataSource::GetValue;

    Generator* m_Generator;
    float m_Index;
    float m_TotalTime;
    float m_BeginElTime;
    float m_EndElTime;
    shared_ptr<BaseSGElement> m_Root;
    float m_ElementsCount;
};

// Makes the animated variable and its track for the member the context
// selected, with keys evaluated from the context's track template (once, or
// once per element with DynamicKeys). Leaves the context's Variable empty when
// nothing was selected.
void BuildGeneratedTrack(TrackGeneratorContext& context);

}  // namespace mirel::tm
