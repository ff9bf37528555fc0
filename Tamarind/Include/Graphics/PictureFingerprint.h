#pragma once
// tm::PictureFingerprint: a running hash of what the elements of a scene walk
// show (FNV-1a over identities and drawn values). The pre-draw builds one per
// frame; two frames with equal fingerprints, no animator or behaviour that
// changed something and no picture change of Graphics/PictureChanges.h draw
// the same picture, so the second need not be drawn.
//
//     tm::PictureFingerprint fingerprint;
//     fingerprint.AddLabel(label);            // text, box, flags, font, materials, cursor, scroll
//     return fingerprint.Value() != last;    // true: the frame must be drawn
//
// Main thread only.

#include "Core/String.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace mirel::tm {

class Appearance;
class BaseSGElement;
class BufferCleaner;
class Geo;
class Label;
class Material;
class Parametrizator;
class RichText;
class SceneParameter;

class PictureFingerprint {
public:
    void AddBytes(const void* data, size_t size) noexcept;
    template <class T>
    void Add(const T& value) noexcept {
        static_assert(std::is_trivially_copyable_v<T>);
        AddBytes(&value, sizeof value);
    }
    // The element's identity and its Enabled (a switch and an alpha factor).
    void AddElement(const BaseSGElement& element) noexcept;
    void AddText(const CString& text) noexcept;
    void AddText(const CStringA& text) noexcept;
    // The core, then every uniform's kind and value (sources and textures by identity).
    void AddMaterial(const Material* material) noexcept;
    void AddGeo(const Geo* geo) noexcept;
    void AddParameter(const SceneParameter* parameter) noexcept;

    void AddLabel(Label& label) noexcept;
    void AddRichText(const RichText& text) noexcept;
    void AddAppearance(const Appearance& appearance) noexcept;
    void AddParametrizator(const Parametrizator& parametrizator) noexcept;
    void AddBufferCleaner(const BufferCleaner& cleaner) noexcept;

    uint64_t Value() const noexcept { return m_Hash; }

private:
    uint64_t m_Hash = 14695981039346656037ull;
};

}  // namespace mirel::tm
