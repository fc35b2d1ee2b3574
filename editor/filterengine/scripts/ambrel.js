// The main effect: adaptive exposure, details, colour and noise suppression
// in one step of the plug-in effect "m5ambrel".
//
// Its groups are declared in the order that gives the keys the product
// parameter block and the preset files store ("1Adaptive Exposure" ...
// "13Warmth"); parameter display names are unique across the effect. Every
// group has a "Use ..." switch, off by default; a group that is switched off
// leaves its plug-in values at the plug-in's defaults. The groups after
// "Noise" are declared for the parameter block and the presets; the run
// renders the first four. With none of them on the image is only finished
// ("m5finish").
//
// This file is the plain source, in Latin-1; the build scrambles it into the
// form the editor loads (editor/filterengine/tools).

KV.filtername = "Ambrel";
KV.priority = 0;
KV.provider = "Velto Labs";
KV.url = "https://www.veltolabs.com";
KV.email = "";
KV.about = "Adaptive exposure, detail, colour and noise control for the whole image.";
KV.genres = ["Exposure", "Detail", "Color"];
KV.effectsused = ["m5ambrel"];
KV.allowtuning = true;
KV.needsInputMask = false;
KV.formatsupport = 0;
KV.zoomsupport = 0;

var GLOBAL = "1   G L O B A L   A D J U S T M E N T S";

var EXPOSURE = "Adaptive Exposure";
var DETAILS = "Details";
var COLOR = "Color";
var NOISE = "Noise";
var CURVE_TOOL = "Curve Tool";
var FINISH = "Finish";
var BORDER = "Border";
var VIGNETTE = "Vignette";
var TONE = "Tone";
var DIFFUSION = "Diffusion";
var GRAIN = "Grain";
var TRANSPARENCY = "Transparency";
var WARMTH = "Warmth";

function slider(group, name, tooltip, min, max, value, format) {
    KV.addParameter(group, name, "slider", tooltip);
    KV.setParameter(group, name, min, max, value, format);
}

function checkbox(group, name, kind, tooltip, on) {
    KV.addParameter(group, name, kind, tooltip);
    KV.setParameter(group, name, 0, 1, on ? 1 : 0, "");
}

// A colour button; black, as the parameter block's empty colour reads.
function color(group, name, tooltip) {
    KV.addParameter(group, name, "colorbtn", tooltip);
    KV.setParameter(group, name, 0, 0, 0, "");
}

function setupFilter() {
    KV.addUICategory(GLOBAL, "Adjustments applied to the whole image");

    KV.addUIGroup(GLOBAL, EXPOSURE, "Local exposure and contrast", true, true);
    checkbox(EXPOSURE, "Use Adaptive Exposure", "usagecheckbox", "Switch the adaptive exposure on or off", false);
    slider(EXPOSURE, "Adaptive Exposure", "Strength of the adaptive exposure", 0, 1, 0, "%1.2f");
    slider(EXPOSURE, "Regions", "Number of regions along the longer side", 1, 20, 4, "%2.0f");
    slider(EXPOSURE, "Contrast", "Local contrast", -1, 1, 0, "%1.2f");
    slider(EXPOSURE, "Brightness", "Local brightness", -1, 1, 0, "%1.2f");
    slider(EXPOSURE, "Protect Highlights", "Keeps the brightest parts from clipping", 0, 1, 0.02, "%1.2f");
    slider(EXPOSURE, "Protect Shadows", "Keeps the darkest parts from clipping", 0, 1, 0.02, "%1.2f");

    KV.addUIGroup(GLOBAL, DETAILS, "Detail enhancement", true, true);
    checkbox(DETAILS, "Use Details", "usagecheckbox", "Switch the detail enhancement on or off", false);
    slider(DETAILS, "Strength", "Strength of the detail enhancement", 0, 4, 1, "%1.2f");
    slider(DETAILS, "Detail Boost", "Boost of fine detail", 0.1, 4, 1, "%1.2f");
    slider(DETAILS, "Threshold", "Edges above this contrast are kept", 0, 1, 0.15, "%1.2f");
    slider(DETAILS, "Radius", "Size of the details in pixels", 1, 100, 25, "%3.0f");
    slider(DETAILS, "Sharpen", "Sharpening amount", 0, 4, 1, "%1.2f");
    checkbox(DETAILS, "Process Details Independently", "checkbox", "Enhance details apart from the exposure", false);

    KV.addUIGroup(GLOBAL, COLOR, "Colour and saturation", true, true);
    checkbox(COLOR, "Use Color", "usagecheckbox", "Switch the colour adjustments on or off", false);
    slider(COLOR, "Adaptive Saturation", "Strength of the adaptive saturation", 0, 1, 0, "%1.2f");
    slider(COLOR, "Color Regions", "Number of colour regions along the longer side", 1, 20, 1, "%2.0f");
    slider(COLOR, "Saturation", "Overall saturation", 0, 2, 1, "%1.2f");
    slider(COLOR, "Saturation Boost", "Boost of weakly saturated colours", 0.1, 4, 1, "%1.2f");
    slider(COLOR, "Hue", "Hue shift", -1, 1, 0, "%1.2f");

    KV.addUIGroup(GLOBAL, NOISE, "Noise suppression", true, true);
    checkbox(NOISE, "Use Noise", "usagecheckbox", "Switch the noise suppression on or off", false);
    slider(NOISE, "Suppression", "Strength of the noise suppression", 0, 1, 0, "%1.2f");
    slider(NOISE, "Amount", "Share of the found noise that is removed", 0, 1, 0.75, "%1.2f");
    checkbox(NOISE, "Use Velto Hushel", "checkbox", "Use the full noise reducer for the final image", false);

    KV.addUIGroup(GLOBAL, CURVE_TOOL, "Tone curve", true, true);
    checkbox(CURVE_TOOL, "Use Curve Tool", "usagecheckbox", "Switch the tone curve on or off", false);
    KV.addParameter(CURVE_TOOL, "Curves", "curvetool", "Drag the points of the tone curve");
    KV.addParameter(CURVE_TOOL, "Control Points", "text", "Points of the tone curve");

    KV.addUIGroup(GLOBAL, FINISH, "Finishing of the image", true, true);
    checkbox(FINISH, "Use Finish", "usagecheckbox", "Switch the finishing on or off", false);

    KV.addUIGroup(GLOBAL, BORDER, "Border around the image", true, true);
    checkbox(BORDER, "Use Border", "usagecheckbox", "Switch the border on or off", false);
    color(BORDER, "Tool", "Colour of the border");
    color(BORDER, "Pick from Image", "Pick the border colour from the image");
    slider(BORDER, "Size", "Width of the border", 0, 1, 0, "%1.2f");

    KV.addUIGroup(GLOBAL, VIGNETTE, "Darkened or lightened edges", true, true);
    checkbox(VIGNETTE, "Use Vignette", "usagecheckbox", "Switch the vignette on or off", false);
    KV.addParameter(VIGNETTE, "Center", "centerselect", "Centre of the vignette");
    KV.setParameter(VIGNETTE, "Center", 0, 0, 0, "");
    slider(VIGNETTE, "Vignette Strength", "Strength of the vignette", -1, 1, 0, "%1.2f");
    slider(VIGNETTE, "Vignette Size", "Size of the vignette", 0, 1, 0, "%1.2f");
    slider(VIGNETTE, "Vignette Transition", "Width of the vignette's transition", 0, 1, 0, "%1.2f");
    slider(VIGNETTE, "Vignette Curvature", "Roundness of the vignette", 0, 1, 0, "%1.2f");

    KV.addUIGroup(GLOBAL, TONE, "Four-colour toning", true, true);
    checkbox(TONE, "Use Quad Tone", "usagecheckbox", "Switch the toning on or off", false);
    for (var c = 1; c <= 4; ++c) {
        color(TONE, "Color " + c, "Toning colour " + c);
        slider(TONE, "Color " + c + " Region", "Tone region of colour " + c, 0, 4, 0, "%1.0f");
    }
    slider(TONE, "Tone Strength", "Strength of the toning", 0, 1, 0, "%1.2f");

    KV.addUIGroup(GLOBAL, DIFFUSION, "Soft glow", true, true);
    checkbox(DIFFUSION, "Use Diffusion", "usagecheckbox", "Switch the diffusion on or off", false);
    slider(DIFFUSION, "Softness", "Softness of the glow", 0, 1, 0, "%1.2f");
    slider(DIFFUSION, "Diffusion", "Amount of the glow", 0, 1, 0, "%1.2f");
    slider(DIFFUSION, "Diffusion Transition", "Width of the glow's transition", 0, 1, 0, "%1.2f");

    KV.addUIGroup(GLOBAL, GRAIN, "Film grain", true, true);
    checkbox(GRAIN, "Use Grain", "usagecheckbox", "Switch the grain on or off", false);
    slider(GRAIN, "Grain Color", "Colour of the grain", 0, 1, 0, "%1.2f");
    slider(GRAIN, "Grain Contrast", "Contrast of the grain", 0, 1, 0, "%1.2f");
    slider(GRAIN, "Grain Size", "Size of the grain", 0, 1, 0, "%1.2f");

    KV.addUIGroup(GLOBAL, TRANSPARENCY, "Blend with the original image", true, true);
    checkbox(TRANSPARENCY, "Use Transparency", "usagecheckbox", "Switch the transparency on or off", false);
    slider(TRANSPARENCY, "Overall Transparency", "Share of the original image", 0, 1, 0, "%1.2f");

    KV.addUIGroup(GLOBAL, WARMTH, "Colour temperature", true, true);
    checkbox(WARMTH, "Use Temperature", "usagecheckbox", "Switch the warmth on or off", false);
    slider(WARMTH, "Warmth", "Warmer or cooler colours", -1, 1, 0, "%1.2f");
}

function on(group, name) {
    return KV.value(group, name) != 0;
}

// Panel value to plug-in name, per group.
var MAIN_VALUES = [
    [EXPOSURE, "Use Adaptive Exposure", [["Adaptive Exposure", "adaptExp"], ["Regions", "regions"],
        ["Contrast", "contrast"], ["Brightness", "brightness"], ["Protect Highlights", "highlight"],
        ["Protect Shadows", "shadow"]]],
    [DETAILS, "Use Details", [["Strength", "strength"], ["Detail Boost", "boost"], ["Threshold", "threshold"],
        ["Radius", "radius"], ["Sharpen", "sharpen"], ["Process Details Independently", "mode"]]],
    [COLOR, "Use Color", [["Adaptive Saturation", "adaptSat"], ["Color Regions", "satRegions"],
        ["Saturation", "saturation"], ["Saturation Boost", "satBoost"], ["Hue", "hue"]]],
    [NOISE, "Use Noise", [["Suppression", "suppression"], ["Amount", "amount"],
        ["Use Velto Hushel", "useDenoise"]]]
];

function doFilter() {
    // The values of the groups that are on, read before the step starts.
    var values = [];
    for (var g = 0; g < MAIN_VALUES.length; ++g) {
        var group = MAIN_VALUES[g];
        if (!on(group[0], group[1])) continue;
        for (var p = 0; p < group[2].length; ++p)
            values.push([group[2][p][1], KV.value(group[0], group[2][p][0])]);
    }
    if (values.length == 0) {
        KV.prepareEffect("m5finish");
        KV.applyFinalEffect();
        return;
    }
    KV.prepareEffect("m5ambrel");
    for (var v = 0; v < values.length; ++v)
        KV.setValue(values[v][0], values[v][1]);
    KV.applyFinalEffect();
}
