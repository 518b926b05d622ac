// The player's position every screen of a page reads (null before the first one), kept
// current by "position://update".

import { getCurrentPosition, onPositionUpdate, type PositionPayload } from "./host/core";
import { SharedValue } from "./shared_value.svelte";

export const positionState = new SharedValue<PositionPayload | null>(getCurrentPosition, onPositionUpdate);
