#pragma once
// A recording layer over the entry-point table: while it lives, every call
// made through tm::GL() is noted (name and arguments) and forwarded to the
// library, so tests count and check real GL traffic:
//
//     HeadlessGL gl;
//     GLRecorder calls;                         // after a context is current
//     gl.renderer->Clear(params);
//     EXPECT_EQ(calls.Texts("glClear"), (std::vector<std::string>{"glClear(16384)"}));
//
// `keepCalls` false only counts (benchmarks); `forward` false sends nothing to
// the library and answers 0 or null, to time the engine's own work. One
// recorder at a time; the table is restored when it dies. Main thread only.

#include "GLCommon/GLES2Wrapper.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace mirel {

class GLRecorder {
public:
    struct Call {
        const char* name = "";
        uint8_t count = 0;         // arguments
        uint16_t floatMask = 0;    // bit i: argument i is a float
        std::array<double, 9> args{};

        // "glViewport(0, 0, 64, 32)": integers and pointers in decimal, floats by %g.
        std::string Text() const {
            std::string text = std::string(name) + "(";
            char buffer[48];
            for (int i = 0; i < count; ++i) {
                if (floatMask & (1u << i))
                    std::snprintf(buffer, sizeof buffer, "%g", args[size_t(i)]);
                else
                    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(args[size_t(i)]));
                text += (i ? ", " : "") + std::string(buffer);
            }
            return text + ")";
        }
    };

    explicit GLRecorder(bool keepCalls = true, bool forward = true) : m_KeepCalls(keepCalls), m_Forward(forward) {
        if (s_Active) throw std::logic_error("GLRecorder: another recorder is active");
        tm::GLES2Wrapper& table = tm::GL();
        s_Saved = table;
#define TM_RECORDER_INSTALL(name) \
    table.name = &Forwarder<Index_##name, &tm::GLES2EntryPoints::name, decltype(&::name)>::Invoke;
        TM_GLES2_ENTRY_POINTS(TM_RECORDER_INSTALL)
#undef TM_RECORDER_INSTALL
        s_Active = this;
    }
    ~GLRecorder() {
        static_cast<tm::GLES2EntryPoints&>(tm::GL()) = s_Saved;
        s_Active = nullptr;
    }
    GLRecorder(const GLRecorder&) = delete;
    GLRecorder& operator=(const GLRecorder&) = delete;

    // Every call since construction or the last Reset.
    size_t Count() const { return m_Count; }
    // Calls of that name (kept calls only).
    size_t Count(std::string_view name) const {
        size_t n = 0;
        for (const Call& c : m_Calls) n += name == c.name;
        return n;
    }
    const std::vector<Call>& Calls() const { return m_Calls; }
    // The texts of the kept calls of that name, or of all when `name` is empty.
    std::vector<std::string> Texts(std::string_view name = {}) const {
        std::vector<std::string> texts;
        for (const Call& c : m_Calls)
            if (name.empty() || name == c.name) texts.push_back(c.Text());
        return texts;
    }
    // The names of the kept calls, in order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Call& c : m_Calls) names.emplace_back(c.name);
        return names;
    }
    void Reset() {
        m_Calls.clear();
        m_Count = 0;
    }

private:
#define TM_RECORDER_INDEX(name) Index_##name,
    enum : size_t { TM_GLES2_ENTRY_POINTS(TM_RECORDER_INDEX) kEntryCount };
#undef TM_RECORDER_INDEX
#define TM_RECORDER_NAME(name) #name,
    static constexpr const char* kNames[kEntryCount] = {TM_GLES2_ENTRY_POINTS(TM_RECORDER_NAME)};
#undef TM_RECORDER_NAME

    template <class A>
    static void Put(Call& call, A value) {
        const int i = call.count++;
        if constexpr (std::is_floating_point_v<A>) {
            call.floatMask = uint16_t(call.floatMask | (1u << i));
            call.args[size_t(i)] = double(value);
        } else if constexpr (std::is_pointer_v<A>) {
            call.args[size_t(i)] = double(reinterpret_cast<uintptr_t>(value));
        } else {
            call.args[size_t(i)] = double(value);
        }
    }

    template <class... A>
    void Note(size_t index, A... args) {
        ++m_Count;
        if (!m_KeepCalls) return;
        static_assert(sizeof...(A) <= 9, "no OpenGL ES 2.0 entry point takes more than nine arguments");
        Call call;
        call.name = kNames[index];
        (Put(call, args), ...);
        m_Calls.push_back(call);
    }

    template <size_t Index, auto Member, class F>
    struct Forwarder;
    template <size_t Index, auto Member, class R, class... A>
    struct Forwarder<Index, Member, R (*)(A...)> {
        static R Invoke(A... args) {
            s_Active->Note(Index, args...);
            if (!s_Active->m_Forward) return R();
            return (s_Saved.*Member)(args...);
        }
    };

    inline static GLRecorder* s_Active = nullptr;
    inline static tm::GLES2EntryPoints s_Saved;

    bool m_KeepCalls;
    bool m_Forward;
    size_t m_Count = 0;
    std::vector<Call> m_Calls;
};

}  // namespace mirel
