// The platform account state every screen of a page reads, kept current by "auth://changed".

import { kestrovaAuthState, onAuthChanged, type AuthState } from "./host/kestrova";
import { SharedValue } from "./shared_value.svelte";

export const authState = new SharedValue<AuthState>(() => kestrovaAuthState(false), onAuthChanged);
