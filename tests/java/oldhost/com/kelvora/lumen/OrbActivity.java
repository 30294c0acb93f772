package com.kelvora.lumen;

// Test stand-in for an older host activity that has neither the screen-kind notice "info" nor the
// exit request "backButtonClicked": the game must log their absence and go on without them.
public class OrbActivity {
    public native void ControlSound(int value);
}
