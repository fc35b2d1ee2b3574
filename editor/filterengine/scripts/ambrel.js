// The main effect: adaptive exposure, details, colour and noise suppression
// in one step of the plug-in effect "m5ambrel", then each further group that
// is switched on (curve, finish, border, vignette, tone, diffusion, grain,
// transparency, warmth) as a step of its own, in the order of the groups,
// each taking the previous step's output; then the selective adjustments
// the user paints (brush out, dodge, burn, detail, smooth), each a layer
// laid over the picture so far through the mask of its own brush.
//
// Its groups are declared in the order that gives the keys the product
// parameter block and the preset files store ("1Adaptive Exposure" ...
// "13Warmth"); parameter display names are unique across the effect. Every
// group has a "Use ..." switch, off by default; a group that is switched off
// leaves its plug-in values at the plug-in's defaults and runs no step. With
// no group on the image is only finished ("m5finish"). The main groups'
// defaults are those of the block file mode starts from (defaultParams()):
// neutral, so switching one on changes nothing until a slider moves. Each
// further group switched on with its defaults changes the picture gently
// and visibly, as its name says; the curve starts straight, and the finish
// and the transparency work on what the steps before them give.
//
// The panel shows three categories: the global adjustments ("1Adaptive
// Exposure" ... "9Tone"), the finishing touches ("10Diffusion" ...
// "13Warmth") and the selective adjustments.
//
// The selective groups (a category of their own, keys "14Dodge" ...
// "18Brush Out") each hold a tool control whose special text names the
// window's brush for it, and so the mask the window keeps for that brush
// (dodge 1, burn 2, detail 4, smooth 5, brush out 6). A mask starts empty,
// so a selective group changes nothing until it is painted; the window
// switches a group on when its brush starts painting.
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

// Keyed 15, between 1 and 2 when compared as text: the panel walks the
// categories, and the groups in each, in the order of their keys as text,
// so the finishing groups (keys 10 to 13) have a category of their own, or
// they would come before "1Adaptive Exposure".
var FINISHING = "15   F I N I S H I N G   T O U C H E S";

var SELECTIVE = "2   S E L E C T I V E   A D J U S T M E N T S";

var DODGE = "Dodge";
var BURN = "Burn";
var DETAIL = "Detail";
var SMOOTH = "Smooth";
var BRUSH_OUT = "Brush Out";

function slider(group, name, tooltip, min, max, value, format) {
    KV.addParameter(group, name, "slider", tooltip);
    KV.setParameter(group, name, min, max, value, format);
}

function checkbox(group, name, kind, tooltip, on) {
    KV.addParameter(group, name, kind, tooltip);
    KV.setParameter(group, name, 0, 1, on ? 1 : 0, "");
}

// A colour button with its default red, green and blue (0..255).
function color(group, name, tooltip, red, green, blue) {
    KV.addParameter(group, name, "colorbtn", tooltip);
    KV.setParameter(group, name, red, green, blue, "");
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
    // Up to 4: heavy noise is best suppressed around 2 to 3. Stored values
    // keep their meaning (the value goes to the plug-in as it stands).
    slider(NOISE, "Suppression", "Strength of the noise suppression", 0, 4, 0, "%1.2f");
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
    // A white frame a sixteenth of the shorter side wide.
    color(BORDER, "Tool", "Colour of the border", 255, 255, 255);
    color(BORDER, "Pick from Image", "Pick the border colour from the image", 255, 255, 255);
    slider(BORDER, "Size", "Width of the border", 0, 1, 0.25, "%1.2f");

    KV.addUIGroup(GLOBAL, VIGNETTE, "Darkened or lightened edges", true, true);
    checkbox(VIGNETTE, "Use Vignette", "usagecheckbox", "Switch the vignette on or off", false);
    KV.addParameter(VIGNETTE, "Center", "centerselect", "Centre of the vignette");
    KV.setParameter(VIGNETTE, "Center", 0, 0, 0, "");
    // Softly darkened corners.
    slider(VIGNETTE, "Vignette Strength", "Strength of the vignette", -1, 1, -0.5, "%1.2f");
    slider(VIGNETTE, "Vignette Size", "Size of the vignette", 0, 1, 0.5, "%1.2f");
    slider(VIGNETTE, "Vignette Transition", "Width of the vignette's transition", 0, 1, 0.5, "%1.2f");
    slider(VIGNETTE, "Vignette Curvature", "Roundness of the vignette", 0, 1, 0.5, "%1.2f");

    KV.addUIGroup(GLOBAL, TONE, "Four-colour toning", true, true);
    checkbox(TONE, "Use Quad Tone", "usagecheckbox", "Switch the toning on or off", false);
    // A sepia map of the photograph's own tones: black for the deepest,
    // a dark and a light sepia a quarter from either end, white for the
    // brightest.
    var TONES = [[0, 0, 0, 0], [96, 64, 40, 1], [232, 208, 168, 3], [255, 255, 255, 4]];
    for (var c = 1; c <= 4; ++c) {
        var tone = TONES[c - 1];
        color(TONE, "Color " + c, "Toning colour " + c, tone[0], tone[1], tone[2]);
        slider(TONE, "Color " + c + " Region", "Tone region of colour " + c, 0, 4, tone[3], "%1.0f");
    }
    // Full toning by default: the host's parameter block does not carry this
    // value, so its runs tone at the default.
    slider(TONE, "Tone Strength", "Strength of the toning", 0, 1, 1, "%1.2f");

    KV.addUICategory(FINISHING, "Glow, grain, blending and warmth over the adjusted image");

    KV.addUIGroup(FINISHING, DIFFUSION, "Soft glow", true, true);
    checkbox(DIFFUSION, "Use Diffusion", "usagecheckbox", "Switch the diffusion on or off", false);
    slider(DIFFUSION, "Softness", "Softness of the glow", 0, 1, 0.5, "%1.2f");
    slider(DIFFUSION, "Diffusion", "Amount of the glow", 0, 1, 0.5, "%1.2f");
    slider(DIFFUSION, "Diffusion Transition", "Width of the glow's transition", 0, 1, 0.5, "%1.2f");

    KV.addUIGroup(FINISHING, GRAIN, "Film grain", true, true);
    checkbox(GRAIN, "Use Grain", "usagecheckbox", "Switch the grain on or off", false);
    slider(GRAIN, "Grain Color", "Colour of the grain", 0, 1, 0, "%1.2f");
    slider(GRAIN, "Grain Contrast", "Contrast of the grain", 0, 1, 0.5, "%1.2f");
    slider(GRAIN, "Grain Size", "Size of the grain", 0, 1, 0.3, "%1.2f");

    KV.addUIGroup(FINISHING, TRANSPARENCY, "Blend with the original image", true, true);
    checkbox(TRANSPARENCY, "Use Transparency", "usagecheckbox", "Switch the transparency on or off", false);
    slider(TRANSPARENCY, "Overall Transparency", "Share of the original image", 0, 1, 0.5, "%1.2f");

    KV.addUIGroup(FINISHING, WARMTH, "Colour temperature", true, true);
    checkbox(WARMTH, "Use Temperature", "usagecheckbox", "Switch the warmth on or off", false);
    slider(WARMTH, "Warmth", "Warmer or cooler colours", -1, 1, 0.25, "%1.2f");

    // Declared after every global group, so their keys (and the stored
    // presets) stay as they were.
    KV.addUICategory(SELECTIVE, "Adjustments painted onto parts of the image");

    // Dodge and burn start as an exposure change of under a stop: the
    // strength's lift or drop paired with the contrast that makes it a gain
    // (the painted samples times 1.3 or 0.75), so black stays black and the
    // painted parts keep their texture and colour. The strength alone
    // shifts every sample by the same amount, which greys out a lift and
    // blocks up a drop.
    selectiveGroup(DODGE, "Brightens where you paint", "Switch the painted brightening on or off");
    slider(DODGE, "Dodge Strength", "How much the painted parts brighten", 0, 1, 0.3, "%1.2f");
    slider(DODGE, "Dodge Contrast", "Contrast of the painted parts", -1, 1, 0.3, "%1.2f");
    selectiveTools(DODGE, "brushtool");

    selectiveGroup(BURN, "Darkens where you paint", "Switch the painted darkening on or off");
    slider(BURN, "Burn Strength", "How much the painted parts darken", 0, 1, 0.25, "%1.2f");
    slider(BURN, "Burn Contrast", "Contrast of the painted parts", -1, 1, -0.25, "%1.2f");
    selectiveTools(BURN, "brushtool");

    selectiveGroup(DETAIL, "Brings out detail where you paint", "Switch the painted detail on or off");
    slider(DETAIL, "Detail Amount", "How much local contrast the painted parts gain", 0, 1, 0.5, "%1.2f");
    selectiveTools(DETAIL, "brushtool");

    selectiveGroup(SMOOTH, "Smooths where you paint, keeping the edges", "Switch the painted smoothing on or off");
    slider(SMOOTH, "Smooth Amount", "How much the painted parts are smoothed", 0, 1, 0.5, "%1.2f");
    selectiveTools(SMOOTH, "brushtool");

    selectiveGroup(BRUSH_OUT, "Gives back the original image where you paint", "Switch the brushing out on or off");
    slider(BRUSH_OUT, "Brush Out Amount", "How much of the original image comes back", 0, 1, 1, "%1.2f");
    selectiveTools(BRUSH_OUT, "smartmasktool");
}

// A selective group and its switch, off by default.
function selectiveGroup(group, tooltip, switchTip) {
    KV.addUIGroup(SELECTIVE, group, tooltip, true, true);
    checkbox(group, "Use " + group, "usagecheckbox", switchTip, false);
}

// A selective group's tool control, whose special text names the window's
// brush (and so its mask), and the thumbnail of that mask.
function selectiveTools(group, tool) {
    var help = tool == "smartmasktool"
        ? "Brush over what should show the original image, erase over what should keep the effect: the mask follows the edges of the picture."
        : "Paint where the adjustment should show; the eraser takes it away again.";
    KV.addParameter(group, group + " Brush", tool, help);
    KV.setSpecial(group, group + " Brush", group);
    KV.addParameter(group, group + " Mask", "maskpreview", "Where the adjustment is painted");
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

// A colour button's level of one plane (0..255) on the plug-in's 0..1 scale.
function level(group, name, plane) {
    return KV.colorValue(group, plane, name) / 255;
}

// The further groups, in the order their steps run: the switch, the plug-in
// effect and the values handed to it (map name and value), read when the
// run starts. A group marked true merges the original image with the
// previous step's output instead of taking that output alone.
var FURTHER_STEPS = [
    [CURVE_TOOL, "Use Curve Tool", "m5curve", function () {
        // The curve's points reach the plug-in from the panel's curve control.
        return [];
    }],
    [FINISH, "Use Finish", "m5finish", function () {
        return [];
    }],
    [BORDER, "Use Border", "m5border", function () {
        // A frame in the tool's colour; a size of 1 is a quarter of the
        // shorter side (the plug-in counts sixteenths).
        return [["borderType", 0], ["borderSize", 4 * KV.value(BORDER, "Size")],
            ["rValue", Math.floor(32767 * level(BORDER, "Tool", "red"))],
            ["gValue", Math.floor(32767 * level(BORDER, "Tool", "green"))],
            ["bValue", Math.floor(32767 * level(BORDER, "Tool", "blue"))]];
    }],
    [VIGNETTE, "Use Vignette", "m5vignette", function () {
        // Negative strengths darken the edges, positive ones lighten them.
        // The ellipse fills the image at size 0 and half of it at size 1;
        // the transition band reaches a quarter of width plus height.
        return [["vignettePosX", KV.centerPtX() / 100], ["vignettePosY", KV.centerPtY() / 100],
            ["vignetteStrength", KV.value(VIGNETTE, "Vignette Strength")],
            ["vignetteSize", 1 - 0.5 * KV.value(VIGNETTE, "Vignette Size")],
            ["vignetteRoundness", KV.value(VIGNETTE, "Vignette Curvature")],
            ["vignetteFreeParam1", 0.25 * KV.value(VIGNETTE, "Vignette Transition")]];
    }],
    [TONE, "Use Quad Tone", "m5tone", function () {
        // Four colours at their regions of the tone scale (0..4 as 0..1);
        // the plug-in's "toneStrength" is the share of the untoned image.
        var values = [["numOfColors", 4], ["toneStrength", 1 - KV.value(TONE, "Tone Strength")]];
        for (var c = 1; c <= 4; ++c) {
            var name = "Color " + c;
            values.push(["c" + c + "Hue", level(TONE, name, "red")], ["c" + c + "Sat", level(TONE, name, "green")],
                ["c" + c + "Val", level(TONE, name, "blue")], ["c" + c + "Pos", KV.value(TONE, name + " Region") / 4]);
        }
        return values;
    }],
    [DIFFUSION, "Use Diffusion", "m5diffusion", function () {
        return [["softness", KV.value(DIFFUSION, "Softness")], ["diffusionLevel", KV.value(DIFFUSION, "Diffusion")],
            ["lightLevel", KV.value(DIFFUSION, "Diffusion Transition")]];
    }],
    [GRAIN, "Use Grain", "m5simgrain", function () {
        return [["density", KV.value(GRAIN, "Grain Color")], ["contrast", KV.value(GRAIN, "Grain Contrast")],
            ["size", KV.value(GRAIN, "Grain Size")]];
    }],
    [TRANSPARENCY, "Use Transparency", "m5merge", function () {
        // The share of the original image in the blend.
        return [["opacity", KV.value(TRANSPARENCY, "Overall Transparency")]];
    }, true],
    [WARMTH, "Use Temperature", "m5temperature", function () {
        // The image is rendered as if lit at this colour temperature: above
        // 6500 K it turns warmer, below cooler (3500 K to 9500 K).
        var warmth = KV.value(WARMTH, "Warmth");
        return [["temperature", warmth], ["saturation", 6500 + 3000 * warmth]];
    }]
];

// The selective groups, in the order their steps run: group, switch, the
// mask the window keeps for the group's brush, the layer maker with its
// values (none: the original image is the layer) and the blend's opacity.
// Brush out runs first, on the global groups' result, so the original it
// brings back lines up with it. Detail and smooth both take the colour
// detail layer (the grey one changes only the first plane): boosted detail,
// or the smoothed base of the picture.
var SELECTIVE_STEPS = [
    [BRUSH_OUT, "Use Brush Out", 6, null, "m5brushout", function () {
        return KV.value(BRUSH_OUT, "Brush Out Amount");
    }],
    [DODGE, "Use Dodge", 1, ["m5seldodgeadj", function () {
        return [["brightness", 0.5 * KV.value(DODGE, "Dodge Strength")], ["contrast", KV.value(DODGE, "Dodge Contrast")],
            ["saturation", 0]];
    }], "m5seldodge", function () {
        return 1;
    }],
    [BURN, "Use Burn", 2, ["m5selburnadj", function () {
        return [["brightness", -0.5 * KV.value(BURN, "Burn Strength")], ["contrast", KV.value(BURN, "Burn Contrast")],
            ["saturation", 0]];
    }], "m5selburn", function () {
        return 1;
    }],
    [DETAIL, "Use Detail", 4, ["m5selsmoothadj", function () {
        return [["detailL1", 1], ["detailL2", 0]];
    }], "m5seldetail", function () {
        return KV.value(DETAIL, "Detail Amount");
    }],
    [SMOOTH, "Use Smooth", 5, ["m5selsmoothadj", function () {
        return [["detailL1", 0], ["detailL2", 0]];
    }], "m5selsmooth", function () {
        return KV.value(SMOOTH, "Smooth Amount");
    }]
];

// The original image as a step's input.
var ORIGINAL = -1;

// Adds a step: effect, values and inputs, each input the index of an
// earlier step or ORIGINAL (none given: the previous step's output).
function addStep(steps, effect, values, inputs) {
    steps.push([effect, values, inputs]);
}

// Adds the selective steps of the groups that are on and have a mask: the
// layer maker on the picture so far, then the blend of that layer (or of
// the original image) over it through the brush's mask.
function addSelectiveSteps(steps) {
    for (var g = 0; g < SELECTIVE_STEPS.length; ++g) {
        var sel = SELECTIVE_STEPS[g];
        if (!on(sel[0], sel[1]) || !KV.checkMask(sel[2])) continue;
        var base = steps.length - 1;
        var layer = ORIGINAL;
        if (sel[3]) {
            addStep(steps, sel[3][0], sel[3][1](), null);
            layer = steps.length - 1;
        } else if (base == ORIGINAL) {
            continue;  // the original over itself
        }
        addStep(steps, sel[4], [["opacity", sel[5]()], ["invertMask", 0]], [base, layer]);
    }
}

// Runs the steps in order, each on its inputs, the last into the editor's
// image.
function runSteps(steps) {
    var numbers = [];  // the step number of each step's output
    for (var s = 0; s < steps.length; ++s) {
        KV.prepareEffect(steps[s][0]);
        for (var v = 0; v < steps[s][1].length; ++v)
            KV.setValue(steps[s][1][v][0], steps[s][1][v][1]);
        var inputs = steps[s][2];
        if (inputs) {
            var used = [];
            for (var i = 0; i < inputs.length; ++i)
                used.push(inputs[i] == ORIGINAL ? 0 : numbers[inputs[i]]);
            KV.useSteps(used);
        } else if (s > 0) {
            KV.useOutputOf(numbers[s - 1]);
        }
        if (s == steps.length - 1)
            KV.applyFinalEffect();
        else
            numbers.push(KV.applyEffect());
    }
}

function doFilter() {
    // The values of the groups that are on, read before the first step starts.
    var values = [];
    for (var g = 0; g < MAIN_VALUES.length; ++g) {
        var group = MAIN_VALUES[g];
        if (!on(group[0], group[1])) continue;
        for (var p = 0; p < group[2].length; ++p)
            values.push([group[2][p][1], KV.value(group[0], group[2][p][0])]);
    }
    var steps = [];
    if (values.length != 0)
        addStep(steps, "m5ambrel", values, null);
    for (var f = 0; f < FURTHER_STEPS.length; ++f) {
        var further = FURTHER_STEPS[f];
        if (!on(further[0], further[1])) continue;
        // A blend with no step before it would merge the original with itself.
        var blend = further[4] === true;
        if (blend && steps.length == 0) continue;
        addStep(steps, further[2], further[3](), blend ? [ORIGINAL, steps.length - 1] : null);
    }
    addSelectiveSteps(steps);
    if (steps.length == 0)
        addStep(steps, "m5finish", [], null);
    runSteps(steps);
}
