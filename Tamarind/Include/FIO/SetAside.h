#pragma once
// Keeps a damaged or unusable file for a look instead of deleting it: it moves
// to "<path>.bad", the copies set aside before it move on to "<path>.bad.1" and
// "<path>.bad.2", and the oldest of them goes once a fourth is set aside.
//
//     tm::CStringA why;
//     if (!tm::SetAsideFile(path, why)) TMLOG(tm::LogError, path, " cannot be set aside (", why, ")");
//
// Whatever stands at the path moves as it is (a link as a link, a folder
// whole); nothing is followed and no name is written over. Only the oldest
// copy is ever removed, and only when it is this user's and no folder with
// something in it; where it cannot be (another user's entry, a full folder)
// nothing moves.

#include "Core/String.h"

namespace mirel::tm {

// How many set-aside copies of one file are kept.
inline constexpr int kSetAsideCopies = 3;

// The name of a set-aside copy: "<path>.bad" for 0 (the newest), else
// "<path>.bad.<copy>".
CStringA SetAsideName(const TDesC8& path, int copy);

// Moves whatever stands at the host path `path` to "<path>.bad", as said
// above. False when it could not: `why` then says why, in a form that fits
// in brackets ("Permission denied", "<path>.bad.2 belongs to user 65534").
bool SetAsideFile(const TDesC8& path, CStringA& why);

}  // namespace mirel::tm
