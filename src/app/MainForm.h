// MainForm.h — the viewer's one window: start-up, painting, closing, view
// selection, view frames and labels, mouse drags and key commands.
//
// The render surface is split into four 320x240 views: 1 "FACE" top-left,
// 2 "GAUCHE" top-right, 3 "HAUT" bottom-left, 4 "PERSPECTIVE" bottom-right.
// The view under the mouse is the active view (ActiveView, 0 until the first
// selection); a left drag rotates and a right drag scales the cone chosen by
// DragTarget; Tag holds the drag state (0 none, 1 rotate, 2 scale).
//
// Every handler checks that what it uses exists: with no world (start-up
// failed) or a released one (after close), mouse and key input does nothing
// but Esc still closes, and a paint shows the form's colour.
#pragma once

#include "platform/Forms.h"

class TMainForm : public TForm {
 public:
  TMainForm();

  TButton Button1, Button2, Button3, Button4;

  void FormCreate(TObject* Sender);
  void FormKeyPress(TObject* Sender, char& Key);
  void AppIdle(TObject* Sender, bool& Done);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void FormMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void FormMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void FormPaint(TObject* Sender);
  void Button1Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Button3Click(TObject* Sender);
  void Button4Click(TObject* Sender);

  // Frames view `View` (raised or pressed), presents, re-renders and presents
  // every other view, then puts the viewport record back.
  void Draw3DCadre(int32_t View, bool Pressed);
  // Frames the current viewport record only: no render, no present.
  void MiniDraw3DCadre(int32_t View, bool Pressed);

  void OnAppMessage(TMsg& Msg, bool& Handled);

 private:
  void SelectView(int32_t View);  // record and device viewport := the quadrant
  void FrameSequence(int32_t View, bool Pressed);
  void RotateStep(int X, int Y);
  void ScaleStep(int X, int Y);
  void EraseToFormColor();
};

// The view whose quadrant holds client point (X, Y), or 0: columns are strict
// on both sides (X = 0, 320 and 640 hit nothing), rows split at Y = 240.
int32_t HitView(int X, int Y);

// The path the log is kept at.
extern const char* const kLogPath;
