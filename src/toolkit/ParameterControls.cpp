/*
 * Each control is created as a child window sized from its images or from fixed sizes, binds its
 * parameter under the plugin mutex, turns mouse input into normalised writes on every bound
 * parameter, and repaints from the first bound parameter when ParameterUpdated arrives. Slider and
 * ToggleBox keep the state they last showed in atomics, because updates may come from another
 * thread. ToggleBox subclasses override only DrawOn and DrawOff to change the look. Every
 * destructor unbinds all parameters before the window goes.
 */
#include "toolkit/ParameterControls.h"

#include <algorithm>

#include "toolkit/GraphicsContext.h"

// ---------------------------------------------------------------------------------------------
// Slider

Slider::~Slider()
{
    UnbindAllParameters();
}

void Slider::Create(Window* parent, long x, long y, bool isVertical, long trackLength, Parameter* param,
                    Image* thumbImage)
{
    vertical = isVertical;
    thumb = thumbImage;
    x0 = x;
    y0 = y;
    // The floor of 1 keeps MouseMoved's 1 / length finite.
    length = std::max(trackLength, 1L);
    if (thumb != nullptr)
    {
        // Integer halving: a 21-pixel thumb gives half 10.
        half = (vertical ? thumb->GetHeight() : thumb->GetWidth()) / 2;
        thickness = vertical ? thumb->GetWidth() : thumb->GetHeight();
    }
    else
    {
        half = 9;
        thickness = 18;
    }
    // The window reaches half a thumb past each track end. For example, a vertical track of 100 at
    // y 50 with half 9 gives a window from y 41, 118 high, so the thumb centred on either end
    // stays inside.
    if (vertical)
        CreateChildWindow(parent, thickness, length + 2 * half, x, y - half);
    else
        CreateChildWindow(parent, length + 2 * half, thickness, x - half, y);
    BindUnderPluginMutex(this, param);
}

float Slider::Position()
{
    // Unbound, the slider sits at 0.
    return HasBoundParameters() ? ControllerGet() : 0.0f;
}

void Slider::LButtonDown(long x, long y)
{
    dragging = true;
    // Opened before the press sets the value.
    BeginGesture();
    CaptureMouse();
    // Passing the press point through MouseMoved sets the value under the pointer at once.
    // dragging must already be true, or MouseMoved would ignore it.
    MouseMoved(x, y);
}

void Slider::LButtonUp(long, long)
{
    dragging = false;
    ReleaseMouse();
    // The gesture closes only after the last write of the drag.
    EndGesture();
}

void Slider::MouseMoved(long x, long y)
{
    if (!dragging) return;
    long const c = vertical ? y : x;
    // Subtracting half maps the track start to 0. With length 100 and half 9, c 59 gives 0.5, and
    // c 0 gives -0.09, which is passed on unclamped.
    float p = (1.0f / static_cast<float>(length)) * static_cast<float>(c - half);
    // Unflipped, the smaller coordinate (top or left) is 0.
    if (flipped) p = 1.0f - p;
    SetAllUnderPluginMutex(p);
    // Recording what was written lets ParameterUpdated skip the repaint for the echo of this same
    // value.
    lastPosition.store(p, std::memory_order_relaxed);
    ForceRepaint();
}

void Slider::ParameterUpdated(float, Parameter*)
{
    float const now = Position();
    // exchange stores the new position and returns the old one, so only a real change repaints. A
    // parameter that clamped the dragged -0.09 to 0 differs from it and does repaint.
    if (lastPosition.exchange(now, std::memory_order_relaxed) != now) ForceRepaint();
}

void Slider::Repaint(GraphicsContext& gc)
{
    float position = Position();
    // The same flip as MouseMoved, so the thumb lands where the pointer set it.
    if (flipped) position = 1.0f - position;
    // With length 100 and position 0.25, the offset is 25. The window's half-thumb shift puts the
    // thumb's centre at 25 along the track.
    long const offset = static_cast<long>(static_cast<float>(length) * position);
    if (thumb != nullptr)
    {
        if (vertical)
            thumb->Draw(&gc, 0, offset);
        else
            thumb->Draw(&gc, offset, 0);
        return;
    }
    // Without an image, a red block of the default thumb extent is drawn at the offset.
    gc.SetPenColour(255, 0, 0, 1, 255);
    if (vertical)
        gc.DrawFilledRect(0, offset, 2 * half, thickness);
    else
        gc.DrawFilledRect(offset, 0, thickness, 2 * half);
}

// ---------------------------------------------------------------------------------------------
// ToggleBox

ToggleBox::~ToggleBox()
{
    UnbindAllParameters();
}

void ToggleBox::CreateWindow(Window* parent, long x, long y, long w, long h)
{
    CreateChildWindow(parent, w, h, x, y);
}

void ToggleBox::Create(Window* parent, Parameter* param, long x, long y, Image* onImg, Image* offImg)
{
    onImage = onImg;
    offImage = offImg;
    // Without an on image, the window is 0 x 0.
    CreateWindow(parent, x, y, onImage ? onImage->GetWidth() : 0, onImage ? onImage->GetHeight() : 0);
    BindUnderPluginMutex(this, param);
}

void ToggleBox::Create(Window* parent, int boxId, long x, long y, Image* onImg, Image* offImg, bool initial)
{
    onImage = onImg;
    offImage = offImg;
    on.store(initial, std::memory_order_relaxed);
    id = boxId;
    // This form binds nothing; presses reach the listener with this id.
    CreateWindow(parent, x, y, onImage ? onImage->GetWidth() : 0, onImage ? onImage->GetHeight() : 0);
}

void ToggleBox::Create(Window* parent, Parameter* param, long x, long y, std::shared_ptr<Image> onImg,
                       std::shared_ptr<Image> offImg)
{
    // The shared pointers hold the images for the box's lifetime; the plain pointers below point
    // into them.
    sharedOn = std::move(onImg);
    sharedOff = std::move(offImg);
    Create(parent, param, x, y, sharedOn.get(), sharedOff.get());
}

void ToggleBox::Create(Window* parent, Parameter* param, long x, long y, char const* onFile,
                       char const* offFile)
{
    auto onImg = std::make_shared<Image>();
    onImg->LoadFromFile(onFile);
    auto offImg = std::make_shared<Image>();
    offImg->LoadFromFile(offFile);
    Create(parent, param, x, y, std::move(onImg), std::move(offImg));
}

void ToggleBox::SetOn(bool state)
{
    on.store(state, std::memory_order_relaxed);
    ForceRepaint();
}

void ToggleBox::LButtonDown(long, long)
{
    // Unbound, a press simply inverts the state.
    bool const previous = on.load(std::memory_order_relaxed);
    bool state = !previous;
    // Bound, the box shows what the parameter took. For example, writing 1 to a parameter that
    // returns 0 leaves the box off.
    if (HasBoundParameters()) state = SetAllAsGesture(previous ? 0.0f : 1.0f) >= 0.5f;
    on.store(state, std::memory_order_relaxed);
    ForceRepaint();
    // The listener may destroy this box: nothing after it.
    if (listener != nullptr) listener->OnToggle(id, state);
}

void ToggleBox::LDoubleClick(long x, long y)
{
    LButtonDown(x, y);
}

void ToggleBox::ParameterUpdated(float v, Parameter*)
{
    // A value of 0.5 or above shows on, the same threshold LButtonDown applies to the written
    // result.
    on.store(v >= 0.5f, std::memory_order_relaxed);
    ForceRepaint();
}

void ToggleBox::Repaint(GraphicsContext& gc)
{
    if (on.load(std::memory_order_relaxed))
        DrawOn(gc);
    else
        DrawOff(gc);
}

void ToggleBox::DrawOn(GraphicsContext& gc)
{
    if (onImage != nullptr) onImage->Draw(&gc, 0, 0);
}

void ToggleBox::DrawOff(GraphicsContext& gc)
{
    if (offImage != nullptr) offImage->Draw(&gc, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// SimpleToggleBox

SimpleToggleBox::~SimpleToggleBox()
{
    UnbindAllParameters();
}

void SimpleToggleBox::Create(Window* parent, Parameter* param, long x, long y, String onTextIn,
                             String offTextIn)
{
    onText = onTextIn;
    offText = offTextIn;
    // The size is fixed and there are no images, since this box draws itself in DrawOn and
    // DrawOff.
    CreateWindow(parent, x, y, 30, 15);
    BindUnderPluginMutex(this, param);
}

void SimpleToggleBox::DrawOn(GraphicsContext& gc)
{
    FillBackground(gc, Colour(81, 170, 81, 255));
    gc.SetPenColour(255, 255, 255, 1, 255);
    gc.DrawString(onText, 2, 2);
}

void SimpleToggleBox::DrawOff(GraphicsContext& gc)
{
    FillBackground(gc, Colour(177, 81, 81, 255));
    gc.SetPenColour(255, 255, 255, 1, 255);
    gc.DrawString(offText, 2, 2);
}

// ---------------------------------------------------------------------------------------------
// RadioButton

RadioButton::~RadioButton()
{
    UnbindAllParameters();
}

void RadioButton::Create(Window* parent, Parameter* param, float buttonValue, long x, long y, Image* onImg,
                         Image* offImg)
{
    onImage = onImg;
    offImage = offImg;
    value = buttonValue;
    CreateChildWindow(parent, onImage ? onImage->GetWidth() : 0, onImage ? onImage->GetHeight() : 0, x, y);
    BindUnderPluginMutex(this, param);
}

void RadioButton::LButtonDown(long, long)
{
    if (!HasBoundParameters()) return;
    // value is in the parameter's own units; Normalise turns it into the normalised units the
    // write expects.
    SetAllAsGesture(bound.front()->Normalise(value));
    ForceRepaint();
}

void RadioButton::ParameterUpdated(float, Parameter*)
{
    ForceRepaint();
}

bool RadioButton::IsSelected()
{
    if (!HasBoundParameters()) return false;
    float const v = static_cast<float>(*bound.front());
    // For value 2, a parameter anywhere in 1.5 to 2.5 selects it. Buttons 2 and 3 are both
    // selected at exactly 2.5.
    return v >= value - 0.5f && v <= value + 0.5f;
}

void RadioButton::Repaint(GraphicsContext& gc)
{
    Image* const image = IsSelected() ? onImage : offImage;
    if (image != nullptr) image->Draw(&gc, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// NumericDisplay

NumericDisplay::~NumericDisplay()
{
    UnbindAllParameters();
}

void NumericDisplay::Create(Window* parent, GRectangle const& rect, Parameter* param, DisplayMode displayMode)
{
    CreateChildWindow(parent, rect);
    BindUnderPluginMutex(this, param);
    // The mode is set after binding, and kByType is resolved only here: a null parameter gets
    // kDecimal.
    mode = displayMode;
    if (mode == kByType)
        mode = (param != nullptr && param->GetType() == Parameter::Discrete) ? kInteger : kDecimal;
}

void NumericDisplay::ParameterUpdated(float, Parameter*)
{
    ForceRepaint();
}

String NumericDisplay::GetValueString()
{
    if (!HasBoundParameters()) return String("");
    Parameter* const p = bound.front();
    switch (mode)
    {
    case kInteger:
        // The cast truncates toward zero, so -2.7 shows as "-2".
        return String::FormatString("%i", static_cast<int>(TransformValue(static_cast<float>(*p))));
    case kNormalised:
    case kDecimal:
    {
        // The doubled percent gives a literal one: decimals 1 builds "%.1f", which shows 3.14159
        // as "3.1".
        String const format = String::FormatString("%%.%if", decimals);
        // kNormalised shows the controller-side value, kDecimal the parameter's plain value.
        float const v = mode == kNormalised ? p->ControllerGet() : static_cast<float>(*p);
        return String::FormatString(format, static_cast<double>(TransformValue(v)));
    }
    default:
        return String("");
    }
}

void NumericDisplay::Repaint(GraphicsContext& gc)
{
    String const text = GetValueString();
    gc.SetPenColour(textColour, 1);
    gc.DrawString(text, 0, 0);
}
