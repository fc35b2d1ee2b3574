// The main effect: adaptive exposure, details, colour and noise suppression
// in one step of the plug-in effect "m5ambrel".
//
// Its groups are declared in the order that gives the keys the product
// parameter block and the preset files store ("1Adaptive Exposure",
// "2Details", "3Color", "4Noise"); parameter display names are unique across
// the effect. Each group has a "Use ..." switch; a group that is switched off
// leaves its plug-in values at the plug-in's defaults.
//
// This file is the plain source; the build scrambles it into the form the
// editor loads (editor/filterengine/tools).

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

function slider(group, name, tooltip, min, max, value, format) {
    KV.addParameter(group, name, "slider", tooltip);
    KV.setParameter(group, name, min, max, value, format);
}

function checkbox(group, name, kind, tooltip, on) {
    KV.addParameter(group, name, kind, tooltip);
    KV.setParameter(group, name, 0, 1, on ? 1 : 0, "");
}

function setupFilter() {
    KV.addUICategory(GLOBAL, "Adjustments applied to the whole image");

    KV.addUIGroup(GLOBAL, EXPOSURE, "Local exposure and contrast", true, true);
    checkbox(EXPOSURE, "Use Adaptive Exposure", "usagecheckbox", "Switch the adaptive exposure on or off", true);
    slider(EXPOSURE, "Adaptive Exposure", "Strength of the adaptive exposure", 0, 1, 0, "%1.2f");
    slider(EXPOSURE, "Regions", "Number of regions along the longer side", 1, 20, 4, "%2.0f");
    slider(EXPOSURE, "Contrast", "Local contrast", -1, 1, 0, "%1.2f");
    slider(EXPOSURE, "Brightness", "Local brightness", -1, 1, 0, "%1.2f");
    slider(EXPOSURE, "Protect Highlights", "Keeps the brightest parts from clipping", 0, 1, 0.02, "%1.2f");
    slider(EXPOSURE, "Protect Shadows", "Keeps the darkest parts from clipping", 0, 1, 0.02, "%1.2f");

    KV.addUIGroup(GLOBAL, DETAILS, "Detail enhancement", true, true);
    checkbox(DETAILS, "Use Details", "usagecheckbox", "Switch the detail enhancement on or off", true);
    slider(DETAILS, "Strength", "Strength of the detail enhancement", 0, 4, 1, "%1.2f");
    slider(DETAILS, "Detail Boost", "Boost of fine detail", 0.1, 4, 1, "%1.2f");
    slider(DETAILS, "Threshold", "Edges above this contrast are kept", 0, 1, 0.15, "%1.2f");
    slider(DETAILS, "Radius", "Size of the details in pixels", 1, 100, 25, "%3.0f");
    slider(DETAILS, "Sharpen", "Sharpening amount", 0, 4, 1, "%1.2f");
    checkbox(DETAILS, "Process Details Independently", "checkbox", "Enhance details apart from the exposure", false);

    KV.addUIGroup(GLOBAL, COLOR, "Colour and saturation", true, true);
    checkbox(COLOR, "Use Color", "usagecheckbox", "Switch the colour adjustments on or off", true);
    slider(COLOR, "Adaptive Saturation", "Strength of the adaptive saturation", 0, 1, 0, "%1.2f");
    slider(COLOR, "Color Regions", "Number of colour regions along the longer side", 1, 20, 1, "%2.0f");
    slider(COLOR, "Saturation", "Overall saturation", 0, 2, 1, "%1.2f");
    slider(COLOR, "Saturation Boost", "Boost of weakly saturated colours", 0.1, 4, 1, "%1.2f");
    slider(COLOR, "Hue", "Hue shift", -1, 1, 0, "%1.2f");

    KV.addUIGroup(GLOBAL, NOISE, "Noise suppression", true, true);
    checkbox(NOISE, "Use Noise", "usagecheckbox", "Switch the noise suppression on or off", true);
    slider(NOISE, "Suppression", "Strength of the noise suppression", 0, 1, 0, "%1.2f");
    slider(NOISE, "Amount", "Share of the found noise that is removed", 0, 1, 0.75, "%1.2f");
    checkbox(NOISE, "Use Velto Hushel", "checkbox", "Use the full noise reducer for the final image", false);
}

function on(group, name) {
    return KV.value(group, name) != 0;
}

function doFilter() {
    KV.prepareEffect("m5ambrel");
    if (on(EXPOSURE, "Use Adaptive Exposure")) {
        KV.setValue("adaptExp", KV.value(EXPOSURE, "Adaptive Exposure"));
        KV.setValue("regions", KV.value(EXPOSURE, "Regions"));
        KV.setValue("contrast", KV.value(EXPOSURE, "Contrast"));
        KV.setValue("brightness", KV.value(EXPOSURE, "Brightness"));
        KV.setValue("highlight", KV.value(EXPOSURE, "Protect Highlights"));
        KV.setValue("shadow", KV.value(EXPOSURE, "Protect Shadows"));
    }
    if (on(DETAILS, "Use Details")) {
        KV.setValue("strength", KV.value(DETAILS, "Strength"));
        KV.setValue("boost", KV.value(DETAILS, "Detail Boost"));
        KV.setValue("threshold", KV.value(DETAILS, "Threshold"));
        KV.setValue("radius", KV.value(DETAILS, "Radius"));
        KV.setValue("sharpen", KV.value(DETAILS, "Sharpen"));
        KV.setValue("mode", KV.value(DETAILS, "Process Details Independently"));
    }
    if (on(COLOR, "Use Color")) {
        KV.setValue("adaptSat", KV.value(COLOR, "Adaptive Saturation"));
        KV.setValue("satRegions", KV.value(COLOR, "Color Regions"));
        KV.setValue("saturation", KV.value(COLOR, "Saturation"));
        KV.setValue("satBoost", KV.value(COLOR, "Saturation Boost"));
        KV.setValue("hue", KV.value(COLOR, "Hue"));
    }
    if (on(NOISE, "Use Noise")) {
        KV.setValue("suppression", KV.value(NOISE, "Suppression"));
        KV.setValue("amount", KV.value(NOISE, "Amount"));
        KV.setValue("useDenoise", KV.value(NOISE, "Use Velto Hushel"));
    }
    KV.applyFinalEffect();
}
