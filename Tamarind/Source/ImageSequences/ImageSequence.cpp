/*
 * Plays a list of image files as an animation track, giving a texture and a box for the current
 * time. GetCurrentIndex maps the control's time to an index, HasValue tells whether that index
 * moved, and GetValue fetches the texture and remembers the index. Hint decides how textures are
 * loaded and how long they are kept. Start must come first, as it finds the renderer and texture
 * cache that loading needs.
 */
#include "ImageSequences/ImageSequence.h"

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "FIO/VFS.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/ImageReader.h"
#include "Graphics/Renderer.h"
#include "Graphics/TextureParameters.h"
#include "Serialization/StdContainers.h"

#include <cmath>

namespace mirel::tm {

namespace {

// A list of basic values (floats, boxes), each item an element holding one value.
template <class T>
using ValueList = tm_private::TextListIO<T>;

// Integer part, held to the int range (NaN gives 0).
int32_t IntegerPart(double value) {
    if (!(value == value)) return 0;
    // Converting a double outside the int range is undefined behaviour in C++, so both ends are
    // caught before the cast.
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

}  // namespace

ImageSequence::ImageSequence() = default;

// The copy shares the already loaded textures and the services with its source. The started flag
// and the last shown index are not copied, so a clone needs its own Start.
ImageSequence::ImageSequence(const ImageSequence& other)
    : IAnimaTrack(other),
      IAnimatedVariableProvider<shared_ptr<Texture>>(other),
      IAnimatedVariableProvider<shared_ptr<Texture2D>>(other),
      IAnimatedVariableProvider<TBox3D<float>>(other),
      Reinitable(other),
      Duration(other.Duration),
      Textures(other.Textures),
      Boxes(other.Boxes),
      Times(other.Times),
      Hint(other.Hint),
      m_Loaded(other.m_Loaded),
      m_TextureCache(other.m_TextureCache),
      m_Renderer(other.m_Renderer) {}

ImageSequence::~ImageSequence() = default;

const TypeDesc* ImageSequence::GetType() const { return TypeOf<ImageSequence>(); }

void ImageSequence::Serialize(ISerializator& serializator) {
    IAnimaTrack::Serialize(serializator);
    serializator.Process(MakeMember("Duration", Duration));
    ISerializator::StdContainer<std::vector<CStringA>> textures(Textures);
    serializator.ProcessArray(MakeDescriptor("Textures", 0, "Texture"), textures);
    ValueList<TBox3D<float>> boxes(Boxes);
    serializator.ProcessArray(MakeDescriptor("Boxes", 0, "Box"), boxes);
    ValueList<float> times(Times);
    serializator.ProcessArray(MakeDescriptor("Times", 0, "Time"), times);
    serializator.Process(MakeMember("Hint", Hint, MemberFlags::Attribute));
}

// With no Times the images are spread evenly over Duration; otherwise Times[k] is the moment image
// k begins, and the list must ascend. The result can lie outside Textures or Boxes, so callers
// check it.
int32_t ImageSequence::GetCurrentIndex() const {
    const int32_t count = int32_t(Textures.size());
    const AnimaControl* control = m_AnimaControl.get();
    const float time = control ? control->Time : 0.0f;
    if (Times.empty()) {
        // Written as a negation so that a NaN Duration is caught too, before the division.
        if (!(Duration > 0.0f)) return 0;
        const float x = m_Clamper.Apply(time, 0.0f, Duration);
        // Rounds to the nearest image: with 5 images, Duration 2 and x 1.1 it is 4 * 1.1 / 2 + 0.5
        // = 2.7, index 2. The first and last images therefore get half the time of the others.
        return IntegerPart(double(count - 1) * double(x) / double(Duration) + 0.5);
    }
    const float x = control ? m_Clamper.Apply(time, control->TimeBegin, control->TimeEnd) : time;
    if (x <= Times.front()) return 0;
    if (x >= Times.back()) return count - 1;
    // Finds the first start time after x and takes the image before it: with Times 0, 1, 3 and x
    // 1.5 the search stops at k = 2 and gives 1.
    for (size_t k = 1; k < Times.size(); ++k)
        if (x < Times[k]) return int32_t(k) - 1;
    // Reached only when a NaN is among the compared times.
    return count - 1;
}

bool ImageSequence::HasValue() {
    const AnimaControl* control = m_AnimaControl.get();
    // The answer is kept for the whole frame: GetValue moves m_LastIndex, and a second call in
    // that frame would otherwise say nothing changed.
    if (control && control->FrameId == m_ChangedFrameId) return m_Changed;
    m_Changed = GetCurrentIndex() != m_LastIndex;
    m_ChangedFrameId = control ? control->FrameId : -1;
    return m_Changed;
}

void ImageSequence::Start(IServiceProvider* services) {
    // A second Start would add this track to the renderer again.
    if (m_Started) return;
    m_Started = true;
    // Without services, a clone keeps the renderer and cache copied from its source.
    if (services) {
        m_Renderer = FindService<Renderer>(services);
        m_TextureCache = FindService<ITextureCache>(services);
    }
    if (m_Renderer) m_Renderer->AddResource(this);
    // No valid index is -1, so the first HasValue sees a change and the first GetValue fetches a
    // texture.
    m_LastIndex = -1;
    m_ChangedFrameId = -1;
}

shared_ptr<IAnimaTrack> ImageSequence::Clone() { return shared_ptr<IAnimaTrack>(new ImageSequence(*this)); }

// Each facet is a different base subobject with its own address, so the cast must name the one
// asked for. An unlisted type gets the plain texture facet.
IBaseAnimatedVariableProvider* ImageSequence::QueryProvider(const TypeDesc* type) {
    if (type == TypeOf<TBox3D<float>>()) return static_cast<IAnimatedVariableProvider<TBox3D<float>>*>(this);
    if (type == TypeOf<shared_ptr<Texture2D>>())
        return static_cast<IAnimatedVariableProvider<shared_ptr<Texture2D>>*>(this);
    return static_cast<IAnimatedVariableProvider<shared_ptr<Texture>>*>(this);
}

// An index without a texture entry returns weight 0 and leaves out untouched.
float ImageSequence::GetValue(shared_ptr<Texture>& out) {
    const int32_t index = GetCurrentIndex();
    if (index < 0 || index >= int32_t(Textures.size())) return 0.0f;
    if (index != m_LastIndex) {
        m_LastTexture = TextureAt(index);
        // Set even when loading gave null, so a missing file is not opened again every frame, only
        // after the index has moved.
        m_LastIndex = index;
    }
    out = m_LastTexture;
    return m_AnimaControl ? m_AnimaControl->Weight : 1.0f;
}

float ImageSequence::GetValue(shared_ptr<Texture2D>& out) {
    shared_ptr<Texture> texture;
    const float weight = GetValue(texture);
    if (weight != 0.0f) out = shared_ptr<Texture2D>(texture ? texture->AsTexture2D() : nullptr);
    return weight;
}

float ImageSequence::GetValue(TBox3D<float>& out) {
    const int32_t index = GetCurrentIndex();
    // Boxes may be shorter than Textures; images past its end have no box.
    if (index < 0 || index >= int32_t(Boxes.size())) return 0.0f;
    out = Boxes[size_t(index)];
    return m_AnimaControl ? m_AnimaControl->Weight : 1.0f;
}

// The index must be valid for Textures, which GetValue checks. kHintCache asks the texture cache
// and keeps the result; kHintForward loads directly and keeps textures only while not playing
// backward; with other hints each call loads anew.
shared_ptr<Texture> ImageSequence::TextureAt(int32_t index) {
    const size_t at = size_t(index);
    const bool backward = m_AnimaControl && m_AnimaControl->PlayRate < 0.0f;
    if (at < m_Loaded.size() && m_Loaded[at]) {
        // Playing back, the textures after this one are not needed again soon.
        if (Hint == kHintForward && backward)
            for (size_t i = at + 1; i < m_Loaded.size(); ++i) m_Loaded[i].reset();
        return m_Loaded[at];
    }
    shared_ptr<Texture> texture;
    if (Hint == kHintCache) {
        if (m_TextureCache) texture = m_TextureCache->GetTexture(Textures[at]);
    } else {
        texture = LoadDirectly(Textures[at]);
    }
    if (Hint == kHintCache || (Hint == kHintForward && !backward)) {
        if (m_Loaded.empty()) m_Loaded.resize(Textures.size());
        // A failed load stores null, which the check at the top treats as not loaded.
        if (at < m_Loaded.size()) m_Loaded[at] = texture;
    }
    return texture;
}

shared_ptr<Texture> ImageSequence::LoadDirectly(const CStringA& name) {
    if (!m_Renderer || !m_Renderer->GetFileSystem()) {
        TMLOG(LogWarning, "ImageSequence: no renderer file system to load ", name);
        return nullptr;
    }
    const shared_ptr<FileInMemory> file = m_Renderer->GetFileSystem()->OpenFileInMemory(name);
    if (!file) {
        TMLOG(LogWarning, "ImageSequence: cannot open ", name);
        return nullptr;
    }
    return m_Renderer->CreateTextureFromSource(ReadImage(file), m_Renderer->GetDefaultTextureParameters(), nullptr);
}

// Reads the files of the kept textures again and initialises the same texture objects in place, so
// those who hold them see the new contents. A file that cannot be opened is logged and its texture
// left as it was.
void ImageSequence::Reinit() {
    if (!m_Renderer || !m_Renderer->GetFileSystem()) return;
    FileSystem& files = *m_Renderer->GetFileSystem();
    for (size_t i = 0; i < m_Loaded.size() && i < Textures.size(); ++i) {
        Texture2D* texture = m_Loaded[i] ? m_Loaded[i]->AsTexture2D() : nullptr;
        if (!texture) continue;
        const shared_ptr<FileInMemory> file = files.OpenFileInMemory(Textures[i]);
        if (!file) {
            TMLOG(LogWarning, "ImageSequence: cannot open ", Textures[i]);
            continue;
        }
        texture->Init(*m_Renderer, ReadImage(file));
    }
}

}  // namespace mirel::tm
