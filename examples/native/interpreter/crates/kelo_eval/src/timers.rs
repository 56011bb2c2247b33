// A stand-in for the interpreter source the example session opens; only
// the lines that the built-in anchors name matter here.



























/// setTimeout(callback, delay): runs the callback once, after the delay.
pub fn set_timeout(rt: &mut Runtime, callback: Value, delay: f64) -> Value {
    rt.timers.schedule(callback, delay, Repeat::Once)
}
