// SceneSetup.h — cone geometry, light, material, camera and render states.
//
// BuildCones fills the four vertex arrays (SegmentCount + 3 vertices each:
// fan centre, then a ring of 1.01 turns), then sets light 1 and the eight
// initial render states. The camera sits at z = -3 looking along +z; the
// projection maps (x, y, z) to (2x, 2y, z - 1, z): near plane z = 1, no far
// plane. Results go to LastResult where the sequence says so. Every routine
// does nothing when the world has no device (the geometry is still built).
#pragma once

class TWorld;

void BuildCones(TWorld* W);
void SetupLight(TWorld* W);
void SetInitialRenderStates(TWorld* W);
void SetupMaterial(TWorld* W);
void SetupTransforms(TWorld* W);
