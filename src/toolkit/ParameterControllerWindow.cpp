/*
 * A window base that repaints on every parameter change and unbinds all its parameters when
 * destroyed, plus a 100 x 70 sustain button bound to an emulator's sustain parameter that flips it
 * on each press and paints green "Sustain ON" or red "Sustain OFF".
 */
#include "toolkit/ParameterControllerWindow.h"

#include "framework/SustainPedalEmulator.h"
#include "toolkit/GraphicsContext.h"

ParameterControllerWindow::~ParameterControllerWindow()
{
    UnbindAllParameters();
}

void ParameterControllerWindow::ParameterUpdated(float, Parameter*)
{
    ForceRepaint();
}

SustainPedalEmulatorButton::~SustainPedalEmulatorButton()
{
    UnbindAllParameters();
}

void SustainPedalEmulatorButton::Create(Window* parent, long x, long y, SustainPedalEmulator* emulator)
{
    CreateChildWindow(parent, 100, 70, x, y);
    // A null emulator leaves the button unbound: a press then writes 1 to no parameter, and
    // Repaint draws nothing.
    if (emulator != nullptr) BindUnderPluginMutex(this, &emulator->GetSustainParameter());
}

void SustainPedalEmulatorButton::LButtonDown(long, long)
{
    // ControllerGet already undoes an inverted binding: the parameter goes from g to 1 - g.
    SetAllAsGesture(HasBoundParameters() ? 1.0f - ControllerGet() : 1.0f);
    ForceRepaint();
}

void SustainPedalEmulatorButton::LButtonUp(long, long) {}

void SustainPedalEmulatorButton::Repaint(GraphicsContext& gc)
{
    // Unbound, the window is left unpainted.
    if (!HasBoundParameters()) return;
    // The colour and text follow the parameter, not the last press, so a value refused or changed
    // elsewhere shows as it is.
    bool const on = bound.front()->GetBool();
    FillBackground(gc, on ? Colour(0, 100, 0, 255) : Colour(100, 0, 0, 255));
    gc.SetPenColour(255, 255, 255, 1, 255);
    gc.DrawString(on ? "Sustain ON" : "Sustain OFF", 5, 15);
}
