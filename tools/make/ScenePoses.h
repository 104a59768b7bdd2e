// Where the cameras of pyramids and sets stand around a model: the model stood up as the
// viewer opens it, the capture pose of a pyramid, and the members of a set that see a flat
// model.
#pragma once

#include <string>
#include <vector>

#include "Capture.h"
#include "Model.h"
#include "math/Vec.h"
#include "math/ViewCamera.h"

namespace tav::make {

// The model placed as the viewer stands it.
Model Standing(const Model& model);

// The point the viewer measures viewing distance to. A sheet facing the eye is framed as the
// viewer will frame it, by the box of its samples, which a cloud's patches widen past its
// points.
Vec3 TargetPoint(const Model& placed);

// A pyramid's capture camera looks from the viewer's first eye (turned about z for a set
// member). When the whole model does not fit that view and the field of view was left to
// the maker, the view widens to fit with as many more pixels, so that the viewer still opens
// the pyramid one sample per picture pixel from the capture eye itself; failing that the
// camera is fitted to the model. `capture` answers the size of the first level.
bool PyramidPose(const Model& placed, CaptureOptions& capture, float angle, ViewCamera& pose,
                 std::string& error);

// A set member: the camera its pyramid is captured from and the capture it asks for.
struct SetMember {
  ViewCamera pose;
  CaptureOptions capture;
};

// The members a set is made of. Those of a flat model that would see it edge-on (spanning
// fewer than two pixels across their smallest level) are left out, their places among
// the members asked for kept in leftOut; were every member so, none is left out, and the
// capture says what it cannot see. A solid model keeps every member.
std::vector<SetMember> SeeingMembers(const Model& placed, int levels,
                                     std::vector<SetMember> members, std::vector<int>& leftOut);

}  // namespace tav::make
