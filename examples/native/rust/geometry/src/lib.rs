//! Geometry for Kelo programs: `import { geometry } from "cargo:geometry"`.

/// Straight-line distance between two points.
pub fn distance(x1: f64, y1: f64, x2: f64, y2: f64) -> f64 {
    ((x2 - x1).powi(2) + (y2 - y1).powi(2)).sqrt()
}

/// Area of a circle; exported to Kelo as `circleArea`.
pub fn circle_area(radius: f64) -> f64 {
    std::f64::consts::PI * radius * radius
}

macro_rules! unit_shapes {
    ($($name:ident = $value:expr),*) => {
        $(pub const $name: f64 = $value;)*
    };
}

// No function implements these: lsp-pragmas.d.kelo points editors here.
unit_shapes!(UNIT_SQUARE = 1.0, UNIT_CIRCLE = std::f64::consts::PI);
