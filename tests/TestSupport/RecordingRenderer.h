/*
 * Turns renderer calls into state held in memory and, while calls are kept, into a log that tests
 * read back. Simple calls go through Note, which counts and logs; frame starts, clears and draws
 * count themselves first and build their records only when calls are kept. Draws copy the
 * matrices, alpha, viewport and scissor current at that moment, so later changes do not alter
 * them. Factories report through Made, which holds textures weakly. Pixel writes go to the
 * texture's own list, not to the renderer's log. Render surfaces point back to the renderer that
 * made them, so it must outlive their use.
 */
#pragma once
// A tm::Renderer that draws nothing and notes every call, for tests and
// benchmarks that check what the engine asks of the renderer without a
// graphics library:
//
//     tm::shared_ptr<RecordingRenderer> renderer(new RecordingRenderer);
//     application.Draw();
//     EXPECT_EQ(renderer->Names(), (std::vector<std::string>{"BeginFrame", "Clear", "EndFrame"}));
//     EXPECT_EQ(renderer->Clears()[0].Color.value, 0xFFFF00FFu);
//
// Textures it makes are RecordingTextures: they keep their level-0 pixels and
// every upload, so tests read what was uploaded:
//
//     const RecordingRenderer::TextureRecord& made = renderer->Textures().back();
//     EXPECT_EQ(made.Width, 4u);
//     tm::shared_ptr<RecordingTexture> texture = made.Texture.lock();   // null once released
//     EXPECT_EQ(texture->m_Pixels[0], 0xFF);
//
// Parameters pushed are kept on per-kind stacks like the real renderer's, so
// every draw notes the viewport and scissor in force. A context is installed
// from the start (the drawing visitor draws nothing without one), and the
// viewport record's flag is `m_ViewportFlag` (1 like the GL renderer's).
// `keepCalls` false only counts calls (benchmarks). Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/ImageReader.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/PictureChanges.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/RenderSurface.h"
#include "Graphics/Renderer.h"
#include "Graphics/RendererContext.h"
#include "Graphics/Surface.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureParameters.h"
#include "SceneGraph/GraphicParameters.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

// A texture without a library object: level 0 is kept in memory (rows of
// GetRowStride bytes, top row first) and every write is noted.
class RecordingTexture final : public tm::Texture2D {
public:
    // One write: the area and the bytes given (rows of GetRowStride(width) bytes).
    struct PixelWrite {
        std::string Kind;  // "Init", "Upload", "Update" or "UpdateRect"
        int32_t Level = 0;
        int32_t X = 0, Y = 0, Width = 0, Height = 0;
        // Empty when UpdateRect got null pixels or an empty area; all zeros when a reader failed
        // to decode.
        std::vector<uint8_t> Pixels;
    };

    // The pixels start as zeros and no write is noted, so m_Uploads stays empty until something is
    // really uploaded.
    RecordingTexture(uint32_t width, uint32_t height, int32_t format, const tm::TextureParameters& parameters)
        : m_PixelFormat(format), m_Parameters(parameters) {
        Resize(width, height, format);
    }

    void Bind(int32_t stage) override {
        ++m_BindCount;
        m_LastStage = stage;
    }
    int32_t GetMemorySize() override { return int32_t(Bytes(m_Width, m_Height)); }
    int32_t GetFormat() override { return m_PixelFormat; }
    // A null reader gives false before anything is touched: the old pixels stay and no write is
    // noted.
    bool Upload(tm::Renderer&, const tm::shared_ptr<tm::ImageReader>& reader) override {
        return reader && ReadFrom(*reader, "Upload");
    }
    // Notes the write whatever its level or area, but changes m_Pixels only for a level-0 area
    // that lies wholly inside the texture. Nothing is clipped: on a 4 by 4 texture, x 3 with width
    // 2 ends at 5, so the write is noted and the kept pixels stay as they were.
    void UpdateRect(int32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                    const void* pixels) override {
        PixelWrite upload{"UpdateRect", level, x, y, width, height, {}};
        // A negative width counts as 0 here, so it is not turned into a huge unsigned row size.
        const size_t rowBytes = size_t(tm::GetRowStride(uint64_t(width < 0 ? 0 : width), m_PixelFormat));
        if (pixels && width > 0 && height > 0) {
            const auto* source = static_cast<const uint8_t*>(pixels);
            // The caller must supply `height` full rows of rowBytes, any row padding included,
            // since all of them are copied. This happens for other levels too.
            upload.Pixels.assign(source, source + rowBytes * size_t(height));
            // Level 0 inside the texture is copied into the kept pixels.
            const size_t pixelBytes = size_t(tm::GetBitsPerPixel(m_PixelFormat) / 8);
            // The signs are tested before the casts, because a negative x or y would become a
            // large unsigned number. A format of fewer than 8 bits per pixel gives pixelBytes 0
            // and is not copied, as its pixels have no whole-byte offset.
            if (level == 0 && x >= 0 && y >= 0 && uint32_t(x + width) <= m_Width && uint32_t(y + height) <= m_Height &&
                pixelBytes) {
                const size_t stride = Stride();
                // Rows are copied one at a time because the given rows are rowBytes apart and the
                // kept ones `stride` apart. With 4-byte pixels and a stride of 16, an area at x 1,
                // y 2 starts at byte 2 * 16 + 1 * 4 = 36.
                for (int32_t row = 0; row < height; ++row)
                    std::memcpy(&m_Pixels[size_t(y + row) * stride + size_t(x) * pixelBytes],
                                source + size_t(row) * rowBytes, size_t(width) * pixelBytes);
            }
        }
        NoteUpload(std::move(upload));
    }
    // Replaces the whole of level 0, so `pixels` must hold at least m_Pixels.size() bytes in the
    // same row layout. With null the old pixels stay, and the noted write carries them.
    void Update(int32_t, const void* pixels) override {
        if (pixels) std::memcpy(m_Pixels.data(), pixels, m_Pixels.size());
        NoteUpload({"Update", 0, 0, 0, int32_t(m_Width), int32_t(m_Height), m_Pixels});
    }
    // The destination must have room for m_Pixels.size() bytes, row padding included. For another
    // level, or a null destination, nothing is written.
    void ReadPixels(int32_t level, void* destination) override {
        if (level == 0 && destination) std::memcpy(destination, m_Pixels.data(), m_Pixels.size());
    }
    void SetFilter(int32_t magFilter, int32_t minFilter) override {
        m_Parameters.MagFilter = magFilter;
        m_Parameters.MinFilter = minFilter;
    }
    void SetWrap(int32_t wrapX, int32_t wrapY) override {
        m_Parameters.WrapX = wrapX;
        m_Parameters.WrapY = wrapY;
    }
    // Decided by the format alone; the pixel values are not looked at.
    bool HasAlpha() override {
        return m_PixelFormat == tm::SPF_R8G8B8A8 || m_PixelFormat == tm::SPF_A8;
    }
    bool Init(tm::Renderer&, const tm::shared_ptr<tm::ImageReader>& reader) override {
        return reader && ReadFrom(*reader, "Init");
    }
    // Takes size and format from the surface, then copies the smaller of the two byte counts. If
    // the surface holds fewer bytes than the texture needs, the rest keep the zeros that Resize
    // wrote.
    void Init(const tm::Surface& surface) override {
        Resize(surface.m_Width, surface.m_Height, surface.m_PixelFormat.GetFormat());
        const size_t n = std::min(m_Pixels.size(), surface.m_Bits.size());
        std::memcpy(m_Pixels.data(), surface.m_Bits.data(), n);
        NoteUpload({"Init", 0, 0, 0, int32_t(m_Width), int32_t(m_Height), m_Pixels});
    }
    // Counts the call and leaves pixels and uploads alone, so a test can tell that a reinit was
    // asked for.
    void Reinit() override { ++m_ReinitCount; }

    // The bytes of one row of level 0.
    size_t Stride() const { return size_t(tm::GetRowStride(m_Width, m_PixelFormat)); }

    int32_t m_PixelFormat = 0;
    tm::TextureParameters m_Parameters;
    bool m_External = false;        // made by CreateExternalTexture
    std::vector<uint8_t> m_Pixels;  // level 0
    std::vector<PixelWrite> m_Uploads;  // every write, in order
    // Binds are counted here on the texture; they do not appear in the renderer's Calls or Count.
    int m_BindCount = 0;
    // -1 until the first Bind, which tells "never bound" from stage 0.
    int32_t m_LastStage = -1;
    int m_ReinitCount = 0;

private:
    // Like a GL texture, an upload outside a drawn frame changes the picture.
    void NoteUpload(PixelWrite write) {
        tm::MarkContentUploaded();
        // Only this list grows. A test that wants the uploads must read them from the texture, as
        // the renderer's log does not show them.
        m_Uploads.push_back(std::move(write));
    }
    size_t Bytes(uint32_t width, uint32_t height) const {
        return size_t(tm::GetRowStride(width, m_PixelFormat)) * height;
    }
    // Drops the old pixels: the buffer is refilled with zeros even when the size stays the same.
    void Resize(uint32_t width, uint32_t height, int32_t format) {
        m_Width = width;
        m_Height = height;
        // Must be set before Bytes is called below, which works out the row stride from
        // m_PixelFormat and not from the parameter.
        m_PixelFormat = format;
        m_Pixels.assign(Bytes(width, height), 0);
    }
    // As the GL texture: what the reader could not decode becomes zeros.
    bool ReadFrom(tm::ImageReader& reader, const char* kind) {
        // The texture takes the reader's size and format before decoding, so a failed decode still
        // leaves it resized and zeroed.
        Resize(reader.GetWidth(), reader.GetHeight(), reader.GetPixelFormat().GetFormat());
        std::vector<uint8_t> data(reader.GetDataSize());
        const bool decoded = reader.ReadBuffer(data.data(), uint32_t(data.size()));
        if (!decoded) std::fill(data.begin(), data.end(), uint8_t(0));
        // The reader's data size may differ from the kept buffer's, so the smaller count bounds
        // the copy. This must come before `data` is moved into the noted write, which keeps the
        // reader's full output.
        std::memcpy(m_Pixels.data(), data.data(), std::min(data.size(), m_Pixels.size()));
        NoteUpload({kind, 0, 0, 0, int32_t(m_Width), int32_t(m_Height), std::move(data)});
        return decoded;
    }
};

// Declared early because the surface holds a pointer to the renderer. Enable and Disable call into
// it, so their bodies come after the full class.
class RecordingRenderer;

// A context that is always ready: the drawing visitor draws nothing without one.
class RecordingRendererContext final : public tm::IRendererContext {
public:
    // RecordingRenderer::BeginFrame does not ask this; its answer comes from m_BeginFrameResult.
    bool BeginFrame() override { return true; }
    void Present(bool, const tm::TBox2D<int32_t>&) override {}
};

// An off-screen target over a RecordingTexture; Enable and Disable are noted
// with the renderer that made it.
class RecordingRenderSurface final : public tm::RenderSurface {
public:
    RecordingRenderSurface(RecordingRenderer& owner, tm::shared_ptr<RecordingTexture> texture)
        : m_Owner(&owner), m_Texture(std::move(texture)) {}

    // The copy shares this surface's texture and owner, so what is written to the texture through
    // one is seen through the other.
    tm::shared_ptr<tm::RenderSurface> Clone() override { return new RecordingRenderSurface(*m_Owner, m_Texture); }
    void GetTexture(tm::shared_ptr<tm::Texture2D>& out) override { out = m_Texture; }
    inline void Enable(tm::Renderer& renderer, const tm::TVec2<int32_t>& logicalSize) override;
    inline void Disable(tm::Renderer& renderer) override;
    tm::TDesC8 GetClassName() const override { return "RecordingRenderSurface"; }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    void Serialize(tm::ISerializator&) override {}

    // Not owned. The renderer must still exist when Enable, Disable or a clone's Enable or Disable
    // is called.
    RecordingRenderer* m_Owner;
    tm::shared_ptr<RecordingTexture> m_Texture;
};

class RecordingRenderer final : public tm::Renderer {
public:
    // One call: its name ("Clear", "DrawGeo", ...) and a text with its arguments.
    struct Call {
        std::string Name;
        std::string Text;
    };
    // A texture made by a factory: how, with what, and the texture while it lives.
    struct TextureRecord {
        std::string Factory;  // "CreateTexture", "CreateTextureFromSource", ...
        uint32_t Width = 0;
        uint32_t Height = 0;
        int32_t Format = 0;
        tm::TextureParameters Parameters;
        // Weak, so the record does not keep the texture alive and a test can check that the engine
        // released it.
        tm::weak_ptr<tm::Texture> Texture;
        // The texture itself while it lives, else null.
        tm::shared_ptr<RecordingTexture> Lock() const {
            tm::shared_ptr<tm::Texture> texture = Texture.lock();
            // The cast relies on Made, which adds the records here and takes nothing but
            // RecordingTextures. A released texture gives a null pointer, which stays null through
            // the cast.
            return tm::shared_ptr<RecordingTexture>(static_cast<RecordingTexture*>(texture.get()));
        }
    };
    // One DrawGeo or DrawLabel with the state in force.
    struct Draw {
        bool Label = false;
        // Geo, Material and LabelParams are the caller's own objects, not copies. Compare the
        // addresses freely, but read through them only while those objects are known to live.
        const tm::Geo* Geo = nullptr;
        const tm::Material* Material = nullptr;
        const tm::LabelParams* LabelParams = nullptr;
        tm::TMatrix4<float> World;
        tm::TMatrix4<float> View;
        tm::TMatrix4<float> Projection;
        float Alpha = 1.0f;
        tm::TBox2D<int32_t> Viewport;  // the top Viewport parameter's box, or all zero
        bool ScissorEnabled = false;
        tm::TBox2D<int32_t> Scissor;
    };

    // Starts with a RecordingRendererContext installed (not noted).
    explicit RecordingRenderer(bool keepCalls = true)
        : m_KeepCalls(keepCalls), m_Context(new RecordingRendererContext) {
        // Lets GetMatrix and draws give identity for a matrix that was never set.
        for (tm::TMatrix4<float>& m : m_Matrices) m = tm::TMatrix4<float>::Identity();
    }

    // --- what was asked -------------------------------------------------
    size_t Count() const { return m_Count; }
    // Scans the kept calls for an exact name, so it gives 0 when `keepCalls` is false. Each match
    // adds 1, since the comparison is a bool.
    size_t Count(std::string_view name) const {
        size_t n = 0;
        for (const Call& c : m_Calls) n += c.Name == name;
        return n;
    }
    const std::vector<Call>& Calls() const { return m_Calls; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Call& c : m_Calls) names.push_back(c.Name);
        return names;
    }
    // The texts of the calls of that name, or of all when `name` is empty.
    std::vector<std::string> Texts(std::string_view name = {}) const {
        std::vector<std::string> texts;
        for (const Call& c : m_Calls)
            if (name.empty() || c.Name == name) texts.push_back(c.Text);
        return texts;
    }
    const std::vector<tm::ClearParams>& Clears() const { return m_Clears; }
    const std::vector<Draw>& Draws() const { return m_Draws; }
    const std::vector<tm::TBox2D<int32_t>>& FrameAreas() const { return m_FrameAreas; }
    const std::vector<TextureRecord>& Textures() const { return m_Textures; }
    // The last SetViewport: logical width, height, pixel width, height.
    const int32_t* ViewportSizes() const { return m_ViewportSizes; }
    // Kind 0 to 6's current parameter, or null.
    const tm::SceneParameter* Top(int32_t kind) const {
        // The range is tested before the stack is indexed, and the stack is tested before back().
        // The pointer is borrowed from the stack and must not be used after that parameter is
        // popped.
        return kind >= 0 && kind < 7 && !m_Stacks[kind].empty() ? m_Stacks[kind].back().get() : nullptr;
    }
    // Forgets the calls, clears, draws, frame areas and texture records.
    void Reset() {
        // The parameter stacks, matrices, alpha, viewport sizes and frame number are kept, so a
        // test can Reset in mid-scene and still get the right state on later draws.
        m_Calls.clear();
        m_Clears.clear();
        m_Draws.clear();
        m_FrameAreas.clear();
        m_Textures.clear();
        m_Count = 0;
    }
    // What BeginFrame answers.
    bool m_BeginFrameResult = true;

    // --- tm::Renderer ----------------------------------------------------
    void SetRenderContext(const tm::shared_ptr<tm::IRendererContext>& context) override {
        // The text tells only whether a context was given. Passing null removes the one installed
        // by the constructor.
        Note("SetRenderContext", context ? "context" : "null");
        m_Context = context;
    }
    const tm::shared_ptr<tm::IRendererContext>& GetRenderContext() const override { return m_Context; }
    // The pointer is not stored, so this renderer never calls back into the resource.
    void AddResource(tm::Reinitable*) override { Note("AddResource", ""); }
    int32_t GetTypeCode() const override { return 0; }
    int32_t GetLevel() const override { return 0; }
    const tm::CStringA& GetPlatformName() const override { return m_PlatformName; }
    const tm::CStringA& GetPlatformVariant() const override { return m_PlatformVariant; }

    void SetViewport(int32_t logicalWidth, int32_t logicalHeight, int32_t pixelWidth, int32_t pixelHeight) override {
        m_ViewportSizes[0] = logicalWidth;
        m_ViewportSizes[1] = logicalHeight;
        m_ViewportSizes[2] = pixelWidth;
        m_ViewportSizes[3] = pixelHeight;
        Note("SetViewport", Ints({logicalWidth, logicalHeight, pixelWidth, pixelHeight}));
    }
    // Flag `m_ViewportFlag`, then the last SetViewport's sizes.
    ViewportRecord GetViewportRecord() const override {
        return {m_ViewportFlag, m_ViewportSizes[0], m_ViewportSizes[1], m_ViewportSizes[2], m_ViewportSizes[3]};
    }
    int32_t m_ViewportFlag = 1;
    bool BeginFrame(const tm::TBox2D<int32_t>& area) override {
        // Counted and noted even when the answer will be false, so a refused frame still shows in
        // the log.
        ++m_Count;
        if (m_KeepCalls) {
            m_FrameAreas.push_back(area);
            Keep("BeginFrame", Box(area));
        }
        return m_BeginFrameResult;
    }
    void EndFrame(bool finish) override {
        // Advances whether or not calls are kept, because GetFrame returns it: after two EndFrame
        // calls it is 2. Reset does not set it back.
        ++m_Frame;
        Note("EndFrame", finish ? "1" : "0");
    }
    void Clear(const tm::ClearParams& params) override {
        ++m_Count;
        if (!m_KeepCalls) return;
        m_Clears.push_back(params);
        // Large enough for the longest text: with 32-bit integers it is about 76 characters. A
        // typical one is "Flags 3, Color 0xFFFF00FF, Depth 1, Stencil 0".
        char text[96];
        std::snprintf(text, sizeof text, "Flags %d, Color 0x%08X, Depth %g, Stencil %d", params.Flags,
                      unsigned(params.Color.value), double(params.Depth), params.Stencil);
        Keep("Clear", text);
    }
    // Texts: "Viewport 0 0 640 360", "Scissor 1 0 0 10 10" (enabled first), or the kind number.
    void PushParameter(const tm::SceneParameter& parameter) override {
        const int32_t kind = parameter.GetKind();
        // A clone is kept, so the caller may change or destroy its parameter after the push. Kinds
        // outside 0 to 6 are noted but not stacked.
        if (kind >= 0 && kind < 7) m_Stacks[kind].push_back(parameter.Clone());
        Note("PushParameter", Describe(parameter));
    }
    void PopParameter(const tm::SceneParameter& parameter) override {
        const int32_t kind = parameter.GetKind();
        // Only the kind picks what is popped; the value is not compared with the top. Popping an
        // empty stack changes nothing, yet the call is still noted, so unbalanced pops can be
        // found in the log.
        if (kind >= 0 && kind < 7 && !m_Stacks[kind].empty()) m_Stacks[kind].pop_back();
        Note("PopParameter", std::to_string(kind));
    }
    void SetMatrix(int32_t kind, const tm::TMatrix4<float>& matrix) override {
        // Other kinds are noted and otherwise ignored; the index must stay below the size of
        // m_Matrices.
        if (kind >= 0 && kind < 3) m_Matrices[kind] = matrix;
        Note("SetMatrix", std::to_string(kind));
    }
    void ResetMatrix(int32_t kind) override {
        if (kind >= 0 && kind < 3) m_Matrices[kind] = tm::TMatrix4<float>::Identity();
        Note("ResetMatrix", std::to_string(kind));
    }
    void GetMatrix(int32_t kind, tm::TMatrix4<float>& out) const override {
        // For a kind outside 0 to 2, `out` keeps what the caller had in it.
        if (kind >= 0 && kind < 3) out = m_Matrices[kind];
    }
    // Multiplies view by projection, in that order, with element (r, c) stored at r * 4 + c.
    // Element (1, 2), at index 6, is a[4]*b[2] + a[5]*b[6] + a[6]*b[10] + a[7]*b[14].
    void GetViewProjection(tm::TMatrix4<float>& out) const override {
        const tm::TMatrix4<float>& a = m_Matrices[kView];
        const tm::TMatrix4<float>& b = m_Matrices[kProjection];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float sum = 0;
                for (int k = 0; k < 4; ++k) sum += a.m[r * 4 + k] * b.m[k * 4 + c];
                out.m[r * 4 + c] = sum;
            }
    }
    void DrawGeo(const tm::shared_ptr<tm::Geo>& geo, tm::Material& material) override {
        ++m_Count;
        if (!m_KeepCalls) return;
        // Copies the state now, so a later SetMatrix, SetAlpha or pop does not change this record.
        Draw draw = State();
        draw.Geo = geo.get();
        draw.Material = &material;
        m_Draws.push_back(draw);
        Keep("DrawGeo", "");
    }
    void DrawLabel(tm::LabelParams& label) override {
        ++m_Count;
        if (!m_KeepCalls) return;
        Draw draw = State();
        draw.Label = true;
        draw.LabelParams = &label;
        m_Draws.push_back(draw);
        Keep("DrawLabel", "");
    }
    void SetAlpha(float alpha) override {
        m_Alpha = alpha;
        // std::to_string prints six decimals, so 0.5 is noted as "0.500000"; compare texts with
        // that in mind.
        Note("SetAlpha", std::to_string(alpha));
    }
    float GetAlpha() const override { return m_Alpha; }

    tm::shared_ptr<tm::VertexBuffer> CreateVertexBuffer(int32_t size, int32_t usage) override {
        Note("CreateVertexBuffer", Ints({size, usage}));
        return new tm::AbsoluteVertexBuffer(size);
    }
    tm::shared_ptr<tm::IndexBuffer> CreateIndexBuffer(int32_t size, int32_t usage) override {
        Note("CreateIndexBuffer", Ints({size, usage}));
        // The buffer is built with half of `size` while the note keeps it whole: a size of 12 is
        // noted as 12 and gives a buffer built with 6.
        return new tm::AbsoluteIndexBuffer(size / 2);
    }
    tm::shared_ptr<tm::VertexDeclaration> CreateVertexDeclaration(
        const std::vector<tm::VertexElementDeclaration>& elements) override {
        // The text holds just the number of elements, not their contents.
        Note("CreateVertexDeclaration", std::to_string(elements.size()));
        return new tm::AbsoluteVertexDeclaration(elements);
    }
    // No cores: materials built through this renderer stay without one.
    tm::shared_ptr<tm::MaterialCore> CreateMaterialCore(tm::AbsoluteMaterialCore&) override {
        Note("CreateMaterialCore", "");
        return nullptr;
    }

    tm::shared_ptr<tm::Texture2D> CreateExternalTexture(const tm::TextureParameters& parameters) override {
        // Has no size, format or pixels of its own yet, so it is noted as "0 0 0".
        tm::shared_ptr<RecordingTexture> texture(new RecordingTexture(0, 0, 0, parameters));
        texture->m_External = true;
        return Made("CreateExternalTexture", texture);
    }
    tm::shared_ptr<tm::Texture2D> CreateTextureFromSource(const tm::shared_ptr<tm::ImageReader>& reader,
                                                          const tm::TextureParameters& parameters,
                                                          const tm::shared_ptr<tm::Texture2D>& reuse) override {
        if (!reader) {
            Note("CreateTextureFromSource", "null");
            return nullptr;
        }
        auto* reused = dynamic_cast<RecordingTexture*>(reuse.get());
        // Reuse needs a RecordingTexture of exactly the reader's size. The upload then takes the
        // reader's format but leaves the texture's own parameters, and no new TextureRecord is
        // added.
        if (reused && reused->m_Width == reader->GetWidth() && reused->m_Height == reader->GetHeight()) {
            const bool decoded = reused->Upload(*this, reader);
            Note("CreateTextureFromSource", "reuse");
            // On a failed decode the caller gets null, though the reused texture has already been
            // zeroed and the write noted.
            return decoded ? reuse : nullptr;
        }
        tm::shared_ptr<RecordingTexture> texture(new RecordingTexture(0, 0, 0, parameters));
        const bool decoded = texture->Init(*this, reader);
        // Init comes first so that the record holds the decoded size and not 0 by 0. The record is
        // added even when decoding failed; its weak pointer then goes null as the texture is
        // dropped on return.
        tm::shared_ptr<tm::Texture2D> made = Made("CreateTextureFromSource", texture);
        return decoded ? made : nullptr;
    }
    tm::shared_ptr<tm::Texture2D> CreateTextureFromSurface(const tm::shared_ptr<tm::Surface>& surface,
                                                           const tm::TextureParameters& parameters) override {
        if (!surface) {
            Note("CreateTextureFromSurface", "null");
            return nullptr;
        }
        tm::shared_ptr<RecordingTexture> texture(new RecordingTexture(0, 0, 0, parameters));
        texture->Init(*surface);
        return Made("CreateTextureFromSurface", texture);
    }
    tm::shared_ptr<tm::Texture2D> CreateTexture(int32_t width, int32_t height, const tm::PixelFormat& format,
                                                int32_t, const tm::TextureParameters& parameters) override {
        // Negative sizes become 0 and are noted so: -5 by 4 is logged as "0 4" and the format.
        tm::shared_ptr<RecordingTexture> texture(new RecordingTexture(
            uint32_t(width < 0 ? 0 : width), uint32_t(height < 0 ? 0 : height), format.GetFormat(), parameters));
        return Made("CreateTexture", texture);
    }
    tm::shared_ptr<tm::RenderSurface> CreateRenderSurface(int32_t width, int32_t height,
                                                          const tm::PixelFormat& format) override {
        Note("CreateRenderSurface", Ints({width, height, format.GetFormat()}));
        // The refused request has already been noted with its negative size, and no texture is
        // made.
        if (width < 0 || height < 0) return nullptr;
        tm::shared_ptr<RecordingTexture> texture(
            new RecordingTexture(uint32_t(width), uint32_t(height), format.GetFormat(), m_DefaultParameters));
        // Logs a second call, so one successful CreateRenderSurface adds 2 to Count. The result is
        // not needed, as the surface takes `texture` itself.
        Made("RenderSurfaceTexture", texture);
        return new RecordingRenderSurface(*this, texture);
    }

    const tm::TextureParameters& GetDefaultTextureParameters() const override { return m_DefaultParameters; }
    void SetDefaultTextureParameters(const tm::TextureParameters& parameters) override {
        // Not noted. Here the defaults are used for the textures of render surfaces; the other
        // factories take their parameters from the caller.
        m_DefaultParameters = parameters;
    }

    // --- tm::IFrameCounter ---------------------------------------------
    int32_t GetFrame() override { return m_Frame; }

    // Notes a call by name and text (render surfaces note theirs here).
    void Note(const char* name, std::string text) {
        ++m_Count;
        if (m_KeepCalls) Keep(name, std::move(text));
    }

private:
    // Does not count. Callers other than Note must raise m_Count themselves and check m_KeepCalls
    // first, which spares them building texts in counting mode.
    void Keep(const char* name, std::string text) { m_Calls.push_back({name, std::move(text)}); }

    static std::string Ints(std::initializer_list<int32_t> values) {
        std::string text;
        // A space goes before each number but the first: {640, 360} gives "640 360", and an empty
        // list gives an empty text.
        for (int32_t v : values) text.append(text.empty() ? "" : " ").append(std::to_string(v));
        return text;
    }
    static std::string Box(const tm::TBox2D<int32_t>& box) {
        // Gives the two corners, not a size: a box from 10, 20 to 110, 70 is "10 20 110 70".
        return Ints({box.min.x, box.min.y, box.max.x, box.max.y});
    }
    static std::string Describe(const tm::SceneParameter& parameter) {
        namespace gp = tm::graphic_parameters;
        if (auto* v = dynamic_cast<const gp::Viewport*>(&parameter)) return "Viewport " + Box(v->m_Viewport);
        if (auto* s = dynamic_cast<const gp::Scissor*>(&parameter))
            return "Scissor " + std::to_string(s->m_Enabled) + " " + Box(s->m_Scissor);
        return std::to_string(parameter.GetKind());
    }
    Draw State() const {
        namespace gp = tm::graphic_parameters;
        Draw draw;
        draw.World = m_Matrices[kWorld];
        draw.View = m_Matrices[kView];
        draw.Projection = m_Matrices[kProjection];
        draw.Alpha = m_Alpha;
        // Reads kind 4 for the viewport and kind 5 for the scissor. The cast gives null for an
        // empty stack or another type, and the draw then keeps its defaults.
        if (auto* v = dynamic_cast<const gp::Viewport*>(Top(4))) draw.Viewport = v->m_Viewport;
        if (auto* s = dynamic_cast<const gp::Scissor*>(Top(5))) {
            draw.ScissorEnabled = s->m_Enabled != 0;
            draw.Scissor = s->m_Scissor;
        }
        return draw;
    }
    tm::shared_ptr<tm::Texture2D> Made(const char* factory, const tm::shared_ptr<RecordingTexture>& texture) {
        // Reads size and format from the finished texture, so fill it before calling this.
        Note(factory, Ints({int32_t(texture->m_Width), int32_t(texture->m_Height), texture->m_PixelFormat}));
        if (m_KeepCalls)
            m_Textures.push_back({factory, texture->m_Width, texture->m_Height, texture->m_PixelFormat,
                                  texture->m_Parameters, tm::weak_ptr<tm::Texture>(texture.get())});
        return texture;
    }

    bool m_KeepCalls;
    size_t m_Count = 0;
    std::vector<Call> m_Calls;
    std::vector<tm::ClearParams> m_Clears;
    std::vector<Draw> m_Draws;
    std::vector<tm::TBox2D<int32_t>> m_FrameAreas;
    std::vector<TextureRecord> m_Textures;
    // One stack per kind; the size 7 must match the range checks in Top, PushParameter and
    // PopParameter.
    std::vector<tm::shared_ptr<tm::SceneParameter>> m_Stacks[7];
    tm::TMatrix4<float> m_Matrices[3];
    float m_Alpha = 1.0f;
    int32_t m_Frame = 0;
    int32_t m_ViewportSizes[4] = {0, 0, 0, 0};
    tm::shared_ptr<tm::IRendererContext> m_Context;
    tm::TextureParameters m_DefaultParameters;
    tm::CStringA m_PlatformName{"Recording"};
    tm::CStringA m_PlatformVariant;
};

void RecordingRenderSurface::Enable(tm::Renderer&, const tm::TVec2<int32_t>& logicalSize) {
    // Noted with the renderer that made the surface, not the one passed in. A size of 640 by 360
    // gives "640 360".
    m_Owner->Note("EnableRenderSurface", std::to_string(logicalSize.x) + " " + std::to_string(logicalSize.y));
}
void RecordingRenderSurface::Disable(tm::Renderer&) { m_Owner->Note("DisableRenderSurface", ""); }

}  // namespace mirel
