// Follow mode and parking of the main map. While the map tab is hidden the view draws
// nothing and keeps only the latest position and trail; when it is shown again they are
// applied without animation. Follow mode starts on, goes off when the user drags the map
// or locates a place, and on again with the recenter controls.

export interface PositionApply<P> {
  position: P;
  /** Pan the map to the position (follow mode is on). */
  pan: boolean;
  animate: boolean;
}

export interface ShowSteps<P, T> {
  /** The initial fit to the image was skipped while hidden and is due now. */
  fit: boolean;
  trail: T | null;
  position: PositionApply<P> | null;
}

export class FollowParking<P, T> {
  private followOn = true;
  private parkedPosition: P | null = null;
  private parkedTrail: T | null = null;
  private fitPending = false;

  get follow(): boolean {
    return this.followOn;
  }

  /** A new position: what to apply now, or null when it was parked. */
  position(p: P, visible: boolean): PositionApply<P> | null {
    if (!visible) {
      this.parkedPosition = p;
      return null;
    }
    return { position: p, pan: this.followOn, animate: true };
  }

  /** A new trail: the trail to draw now, or null when it was parked. */
  trail(t: T, visible: boolean): T | null {
    if (!visible) {
      this.parkedTrail = t;
      return null;
    }
    return t;
  }

  /** The view was created while hidden: fit it to the image once it is shown. */
  deferFit(): void {
    this.fitPending = true;
  }

  /** The view becomes visible: the parked work, each handed out once. */
  show(): ShowSteps<P, T> {
    const steps: ShowSteps<P, T> = {
      fit: this.fitPending,
      trail: this.parkedTrail,
      position: this.parkedPosition === null ? null : { position: this.parkedPosition, pan: this.followOn, animate: false },
    };
    this.fitPending = false;
    this.parkedTrail = null;
    this.parkedPosition = null;
    return steps;
  }

  /** The user dragged the map. */
  dragged(): void {
    this.followOn = false;
  }

  /** A search hit, waypoint or coordinates were located. */
  located(): void {
    this.followOn = false;
  }

  /** The edge arrow or the recenter button was clicked. */
  recentered(): void {
    this.followOn = true;
  }

  /** The recenter button shows while follow mode is off and there is a position. */
  showRecenter(hasPosition: boolean): boolean {
    return !this.followOn && hasPosition;
  }
}
