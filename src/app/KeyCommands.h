// KeyCommands.h — what the letter keys and "+"/"-" do to the device and scene.
//
// Each takes the world and changes state only: nothing is drawn until the next
// frame. Render-state results go to LastResult. Without a device (or cones),
// each does nothing.
#pragma once

class TWorld;

void SetWireframe(TWorld* W);             // wireframe fill, no culling
void SetSolid(TWorld* W);                 // solid fill, clockwise culling
void AmbientFromVertexColor(TWorld* W);   // ambient material from colour 1
void EmissiveFromVertexColor(TWorld* W);  // emissive material from colour 1
void RaiseApex(TWorld* W);                // apex z + 0.1, rounded once
void LowerApex(TWorld* W);                // apex z - 0.1, rounded once
