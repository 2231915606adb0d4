// The timed hold of the logo scene.
#pragma once

// Returns when the BIOS tick count has advanced by at least
// seconds x 1000 / 58 ticks, polling the music on every pass of its wait.
void HoldSeconds(double seconds);
