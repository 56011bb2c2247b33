// A stand-in for the interpreter source the example session opens; only
// the lines that the built-in anchors name matter here.
























/// console.log: writes its arguments, separated by spaces, and a newline.
pub fn console_log(args: &[Value]) -> Value {
    print_values(args, Stream::Stdout);
    Value::Undefined
}
