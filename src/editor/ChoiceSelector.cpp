/*
 * Presents a discrete parameter as a row of images, where left and right buttons step through a
 * fixed set of choice pictures and wrap at either end. Each step is sent to the bound parameter as
 * a gesture. Parameter changes arrive through ParameterUpdated, where they are clamped to a valid
 * index and stored atomically. A repaint follows only when the stored index differs from the one
 * last drawn. WaveSelector and FilterSelector differ only in their image names and error caption.
 */
#include "editor/ChoiceSelector.h"

#include <algorithm>
#include <cmath>

#include "framework/Parameter.h"
#include "framework/Paths.h"
#include "framework/StandardMaths.h"
#include "platform/MessagePopup.h"

// choices gets one image per name and reads choiceNames after the move, so choiceNames must be
// initialised before it.
ChoiceSelector::ChoiceSelector(std::vector<char const*> names, char const* errorCaption)
    : choiceNames(std::move(names)), caption(errorCaption), choices(choiceNames.size())
{
}

ChoiceSelector::~ChoiceSelector()
{
    UnbindAllParameters();
}

WaveSelector::WaveSelector()
    : ChoiceSelector({"WaveSine.png", "WaveSquare.png", "WaveRamp.png", "WaveRandom.png"},
                     "Torvane error in WaveSelector::Create")
{
}

FilterSelector::FilterSelector()
    : ChoiceSelector({"FilterLP.png", "FilterBP.png", "FilterHP.png"},
                     "Torvane error in FilterSelector::Create")
{
}

void ChoiceSelector::Create(Window* parent, long x, long y, Parameter* p)
{
    // An image that fails to load throws a String. The caption's popup shows it, and then no
    // window, buttons or binding are made.
    try
    {
        background.LoadFromFile(MakeImagePath("WaveBackground.png"));
        for (std::size_t i = 0; i < choices.size(); ++i)
            choices[i].LoadFromFile(MakeImagePath(choiceNames[i]));
        leftUp.LoadFromFile(MakeImagePath("WaveLeft.png"));
        leftDown.LoadFromFile(MakeImagePath("WaveLeftPressed.png"));
        rightUp.LoadFromFile(MakeImagePath("WaveRight.png"));
        rightDown.LoadFromFile(MakeImagePath("WaveRightPressed.png"));
    }
    catch (String const& error)
    {
        MessagePopup(error, caption);
        return;
    }
    CreateChildWindow(parent, background.GetWidth(), background.GetHeight(), x, y);
    left.Create(this, 0, this, 2, 0, &leftUp, &leftDown);
    right.Create(this, 1, this, 33, 0, &rightUp, &rightDown);
    parameter = p;
    // The flag marks the first callback made while binding, which reports a normalised position
    // rather than the value.
    binding = true;
    BindUnderPluginMutex(this, p);
    binding = false;
}

// A non-finite value gives 0. Others round to the nearest index in [0, NumChoices()-1]; with four
// choices, 2.6 gives 3 and 7 gives 3.
int ChoiceSelector::Clamp(float value) const
{
    if (!std::isfinite(value)) return 0;
    float const last = static_cast<float>(NumChoices() - 1);
    return static_cast<int>(std::clamp(Round(value), 0.0f, last));
}

void ChoiceSelector::ParameterUpdated(float value, Parameter* p)
{
    // Binding reports the normalised position; changes and refreshes report the value.
    if (binding && p) value = p->UnNormalise(value);
    int const s = Clamp(value);
    selection.store(s, std::memory_order_relaxed);
    // The comparison is against the index last painted, so a value that lands back on the shown
    // image causes no repaint.
    if (s != drawn.load(std::memory_order_relaxed)) ForceRepaint();
}

void ChoiceSelector::ButtonPressed(int id)
{
    int s = GetSelection();
    // Button 0 steps back and button 1 forward; from 0, back wraps to the last choice, and any
    // other id does nothing.
    if (id == 0)
        s = s > 0 ? s - 1 : NumChoices() - 1;
    else if (id == 1)
        s = s < NumChoices() - 1 ? s + 1 : 0;
    else
        return;
    selection.store(s, std::memory_order_relaxed);
    // The index is normalised back before it is sent, the reverse of the UnNormalise in
    // ParameterUpdated.
    if (parameter) SetAllAsGesture(parameter->Normalise(static_cast<float>(s)));
    ForceRepaint();
}

void ChoiceSelector::Repaint(GraphicsContext& gc)
{
    ++repaints;
    int const s = GetSelection();
    // The index is recorded as it is painted, for ParameterUpdated to compare against.
    drawn.store(s, std::memory_order_relaxed);
    background.Draw(&gc, 0, 0);
    choices[static_cast<std::size_t>(s)].Draw(&gc, 14, 0);
}
