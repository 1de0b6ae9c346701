// The grouping page: a form built from the schema for one spell and its
// records, the reply laid out per record, the explanation, and a CSV
// extract grouped on the server with its summary drawn in SVG.
"use strict";

const state = {
  token: sessionStorage.getItem("vn-token") || "",
  health: null,
  modes: new Map(),  // name -> the mode's schema entry
  mode: null,        // the current mode's schema entry
  spell: {},         // spell input values by field name
  records: [],       // one object of values per record (episode)
  current: 0,
  lastRequest: null,
};

const $ = (id) => document.getElementById(id);

function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value === false || value === null || value === undefined) continue;
    if (key === "class") node.className = value;
    else if (key === "text") node.textContent = value;
    else if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value === true ? "" : value);
  }
  for (const child of children) {
    if (child === null || child === undefined) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// --- talking to the server -------------------------------------------------

async function api(path, options = {}) {
  const headers = Object.assign({}, options.headers || {});
  if (state.token) headers["Authorization"] = "Bearer " + state.token;
  const response = await fetch(path, Object.assign({}, options, { headers }));
  if (response.status === 401) {
    $("token-box").hidden = false;
    throw new Error("This server asks for its token (see above).");
  }
  const text = await response.text();
  let body = null;
  try { body = text ? JSON.parse(text) : null; } catch (e) { body = null; }
  if (!response.ok) {
    const message = body && typeof body.error === "string" ? body.error : response.status + " " + response.statusText;
    const error = new Error(message);
    error.status = response.status;
    throw error;
  }
  return { body, text };
}

// --- schema attributes -----------------------------------------------------

const isList = (field) => field.Type === "stringarray";
const isTrue = (value) => value === "true";
const requiredCount = (field) =>
  !isTrue(field.required) ? 0 : isList(field) ? Math.max(1, parseInt(field.requiredLimit || "1", 10) || 1) : 1;

function defaultValue(field) {
  if (isList(field)) return field.default !== undefined ? [field.default] : [""];
  return field.default !== undefined ? field.default : "";
}

// The value a field takes in the next record: kept when the schema says to
// carry it over (lists up to their limit), stepped on when it says to
// increment, else its default.
function carriedValue(field, value) {
  if (field.incrementOnCopy !== undefined && !isList(field)) {
    return increment(value, parseInt(field.incrementOnCopy, 10) || 1, isTrue(field.date));
  }
  if (!isTrue(field.persistOnCopy)) return defaultValue(field);
  if (!isList(field)) return value;
  const limit = field.persistOnCopyLimit !== undefined ? parseInt(field.persistOnCopyLimit, 10) : value.length;
  const kept = value.slice(0, Math.max(0, limit));
  return kept.length ? kept : [""];
}

function increment(value, step, isDate) {
  if (isDate && /^\d{8}$/.test(value)) {
    const day = new Date(Date.UTC(+value.slice(0, 4), +value.slice(4, 6) - 1, +value.slice(6, 8) + step));
    const pad = (n) => String(n).padStart(2, "0");
    return day.getUTCFullYear() + pad(day.getUTCMonth() + 1) + pad(day.getUTCDate());
  }
  if (/^\d+$/.test(value)) return String(parseInt(value, 10) + step).padStart(value.length, "0");
  return value;
}

function applyCase(field, text) {
  return isTrue(field.uppercase) ? text.toUpperCase() : text;
}

// --- the form --------------------------------------------------------------

function freshRecord(mode) {
  const values = {};
  for (const field of mode.InputEpisodeFields) values[field.Name] = defaultValue(field);
  values.Id = "01";
  return values;
}

function selectMode(name) {
  const mode = state.modes.get(name);
  if (!mode) return;
  state.mode = mode;
  state.spell = {};
  for (const field of mode.InputSpellFields) state.spell[field.Name] = defaultValue(field);
  if (!state.spell.Id) state.spell.Id = "S1";
  state.records = [freshRecord(mode)];
  state.current = 0;
  $("mode-description").textContent = mode.Description || "";
  $("result-card").hidden = true;
  $("why-card").hidden = true;
  renderForm();
}

function fieldLabel(field) {
  return el("label", { for: inputId(field, 0) }, field.Name,
    requiredCount(field) ? el("span", { class: "req", title: "required" }, " *") : null,
    isTrue(field.persistOnCopy) || field.incrementOnCopy !== undefined
      ? el("span", { class: "carry", title: "carried over to the next record" }, " \u21bb") : null);
}

function inputId(field, index) {
  return "f-" + field.Name + "-" + index;
}

function singleInput(field, values) {
  const input = el("input", {
    id: inputId(field, 0),
    name: field.Name,
    "data-field": field.Name,
    value: values[field.Name] || "",
    required: requiredCount(field) > 0,
    placeholder: isTrue(field.date) ? "YYYYMMDD" : field.default || "",
    autocomplete: "off",
    spellcheck: "false",
  });
  if (isTrue(field.date)) input.setAttribute("pattern", "\\d{8}");
  input.addEventListener("input", () => {
    const cased = applyCase(field, input.value);
    if (cased !== input.value) {
      const at = input.selectionStart;
      input.value = cased;
      input.setSelectionRange(at, at);
    }
    values[field.Name] = input.value;
    input.classList.remove("invalid");
  });
  return el("div", { class: "field" }, fieldLabel(field), input);
}

function listInput(field, values) {
  const items = el("div", { class: "list-items", "data-list": field.Name });
  const draw = () => {
    items.replaceChildren();
    const list = values[field.Name];
    list.forEach((item, index) => {
      const input = el("input", {
        id: inputId(field, index),
        "data-list-item": field.Name,
        value: item,
        required: index < requiredCount(field),
        "aria-label": field.Name + " " + (index + 1),
        autocomplete: "off",
        spellcheck: "false",
      });
      input.addEventListener("input", () => {
        input.value = applyCase(field, input.value);
        list[index] = input.value;
        input.classList.remove("invalid");
      });
      items.append(input);
      if (list.length > 1) {
        items.append(el("button", {
          type: "button", class: "small", title: "remove", "aria-label": "remove " + field.Name + " " + (index + 1),
          onclick: () => { list.splice(index, 1); draw(); },
        }, "\u00d7"));
      }
    });
    items.append(el("button", {
      type: "button", class: "small", "data-add": field.Name, title: "add a " + field.Name,
      onclick: () => { list.push(""); draw(); items.querySelectorAll("input")[list.length - 1].focus(); },
    }, "+"));
  };
  draw();
  return el("div", { class: "field list" }, fieldLabel(field), items);
}

function fieldsBox(fields, values) {
  const box = el("div", { class: "fields" });
  for (const field of fields) box.append(isList(field) ? listInput(field, values) : singleInput(field, values));
  return box;
}

function renderForm() {
  const mode = state.mode;
  $("spell-fields").replaceChildren(el("legend", { text: "Spell" }), fieldsBox(mode.InputSpellFields, state.spell));
  const tabs = $("record-tabs");
  tabs.replaceChildren();
  state.records.forEach((record, index) => {
    tabs.append(el("button", {
      type: "button", "aria-current": index === state.current ? "true" : "false",
      onclick: () => { state.current = index; renderForm(); },
    }, "Record " + (index + 1) + (record.Id ? " (" + record.Id + ")" : "")));
  });
  const record = state.records[state.current];
  $("record-fields").replaceChildren(el("fieldset", {},
    el("legend", { text: "Record " + (state.current + 1) + " of " + state.records.length }),
    fieldsBox(mode.InputEpisodeFields, record)));
  const max = mode.MaxEpisodes;
  $("next-record").disabled = max > 0 && state.records.length >= max;
  $("remove-record").disabled = state.records.length < 2;
  $("form-message").textContent = "";
}

function nextRecord() {
  const mode = state.mode;
  const from = state.records[state.current];
  const values = {};
  for (const field of mode.InputEpisodeFields) values[field.Name] = carriedValue(field, from[field.Name]);
  if (!isTrue((mode.InputEpisodeFields.find((f) => f.Name === "Id") || {}).persistOnCopy)) {
    values.Id = increment(from.Id || String(state.records.length), 1, false);
  }
  state.records.push(values);
  state.current = state.records.length - 1;
  renderForm();
}

// Marks the required inputs left empty; true when there are none.
function checkRequired() {
  const missing = [];
  const check = (fields, values, where) => {
    for (const field of fields) {
      const need = requiredCount(field);
      if (!need) continue;
      const value = values[field.Name];
      const filled = isList(field) ? value.slice(0, need).filter((v) => v.trim() !== "").length >= need : value.trim() !== "";
      if (!filled) missing.push(where + field.Name);
    }
  };
  check(state.mode.InputSpellFields, state.spell, "spell ");
  state.records.forEach((record, i) => check(state.mode.InputEpisodeFields, record, "record " + (i + 1) + " "));
  for (const input of document.querySelectorAll("#record-form input[required]")) {
    input.classList.toggle("invalid", input.value.trim() === "");
  }
  if (missing.length) $("form-message").textContent = "Required: " + missing.join(", ");
  return missing.length === 0;
}

function buildRequest() {
  const mode = state.mode;
  const take = (fields, values) => {
    const out = {};
    for (const field of fields) {
      const value = values[field.Name];
      if (isList(field)) out[field.Name] = value.map((v) => v.trim()).filter((v) => v !== "");
      else if (value !== undefined && value.trim() !== "") out[field.Name] = value.trim();
    }
    return out;
  };
  const spell = take(mode.InputSpellFields, state.spell);
  spell.Episodes = state.records.map((record) => take(mode.InputEpisodeFields, record));
  return { Group: mode.Name, Spell: spell };
}

async function groupRecord(event) {
  event.preventDefault();
  if (!checkRequired()) return;
  const request = buildRequest();
  state.lastRequest = request;
  const body = JSON.stringify(request);
  $("form-message").textContent = "";
  try {
    const { body: reply, text } = await api("/group", {
      method: "POST", headers: { "Content-Type": "application/json" }, body,
    });
    showReply(reply, text);
    if (state.health && state.health.Explain) explain(body);
  } catch (error) {
    $("form-message").textContent = error.message;
  }
}

// --- the reply -------------------------------------------------------------

function errorsTable(errors) {
  if (!errors || !errors.length) return null;
  return el("table", { class: "errors" },
    el("thead", {}, el("tr", {}, ...["Field", "Message", "Value", "Section"].map((h) => el("th", { text: h })))),
    el("tbody", {}, ...errors.map((e) =>
      el("tr", {}, el("td", { text: e.Field }), el("td", { text: e.Message }), el("td", { text: e.Value }),
        el("td", { text: e.Section + (e.Index ? " " + e.Index : "") })))));
}

function outcomeBlock(title, part, outputs, hideOutputs) {
  const ok = part.Success === true;
  const block = el("div", { class: "outcome " + (ok ? "ok" : "failed"), "data-outcome": title });
  block.append(el("h3", {}, title + (part.Id ? " " + part.Id : "") + " \u2014 " + (ok ? "grouped" : "not grouped")));
  if (!hideOutputs) {
    if (part.HRG !== undefined) block.append(el("div", {}, "HRG ", el("span", { class: "hrg", "data-out": "HRG", text: part.HRG })));
    const list = el("dl", { class: "kv" });
    for (const field of outputs) {
      if (field.Name === "Id" || field.Name === "Errors" || field.Name === "HRG") continue;
      const value = part[field.Name];
      if (value === undefined) continue;
      const shown = Array.isArray(value) ? (value.length ? value.join(", ") : "none") : value;
      list.append(el("dt", { text: field.Name === "UnbundledHRG" ? "Unbundled HRGs" : field.Name === "GroupingMethodFlag" ? "Flag" : field.Name }),
        el("dd", { "data-out": field.Name, text: shown }));
    }
    if (list.childElementCount) block.append(list);
  }
  const errors = errorsTable(part.Errors);
  if (errors) block.append(errors);
  return block;
}

function showReply(reply, text) {
  const result = $("result");
  result.replaceChildren();
  $("reply-json").textContent = text;
  $("result-card").hidden = false;
  if (!reply || reply.Success === undefined) {
    result.append(el("p", { class: "message", text: "The plug-in could not read this request (it answered " + text + ")." }));
    return;
  }
  const mode = state.mode;
  result.append(outcomeBlock("Spell", reply, mode.OutputSpellFields, mode.HideSpellOutput));
  (reply.Episodes || []).forEach((episode, i) => {
    result.append(outcomeBlock("Record " + (i + 1), episode, mode.OutputEpisodeFields, false));
  });
}

// --- why -------------------------------------------------------------------

async function explain(body) {
  const why = $("why");
  $("why-card").hidden = false;
  why.replaceChildren(el("p", { class: "muted", text: "Asking why\u2026" }));
  try {
    const { body: explanation } = await api("/explain", {
      method: "POST", headers: { "Content-Type": "application/json" }, body,
    });
    why.replaceChildren(renderExplanation(explanation));
  } catch (error) {
    why.replaceChildren(el("p", { class: "message", text: error.message }));
  }
}

// The explanation's trace as nested lists: each step with its facts and
// inner steps in the order grouping reported them; a fact from the
// reference data names its table file and row, and quotes the row.
function renderExplanation(explanation) {
  if (!explanation || !Array.isArray(explanation.Trace)) {
    return el("pre", { text: JSON.stringify(explanation, null, 2) });
  }
  const list = (items) => el("ul", { class: "trace" }, ...items.map((item) => {
    if (item.Step !== undefined) {
      const open = /^(spell|episode|record|selection|outcome)\b/.test(item.Step) || item.Trace.length <= 3;
      return el("li", {}, el("details", { open }, el("summary", { text: item.Step }), list(item.Trace)));
    }
    const fact = el("li", { class: "decision" + (item.Holds === false ? " no" : "") }, item.Text || item.Fact || "");
    if (item.Table) {
      fact.append(el("span", { class: "source", title: (item.RowText || []).join(",") },
        " \u2014 " + item.Table + " row " + item.Row + (item.RowText ? ": " + item.RowText.join(",") : "")));
    }
    return fact;
  }));
  return list(explanation.Trace);
}

// --- batch -----------------------------------------------------------------

function uploadExtract(file) {
  const columns = $("batch-columns").files[0];
  const form = new FormData();
  form.append("extract", file, file.name);
  if (columns) form.append("columns", columns, columns.name);
  const xhr = new XMLHttpRequest();
  xhr.open("POST", "/batch?mode=" + encodeURIComponent($("batch-mode").value));
  xhr.setRequestHeader("Accept", "application/json");
  if (state.token) xhr.setRequestHeader("Authorization", "Bearer " + state.token);
  const bar = $("batch-bar");
  const status = $("batch-status");
  $("batch-progress").hidden = false;
  $("batch-result").hidden = true;
  bar.value = 0;
  status.textContent = "Sending " + file.name + "\u2026";
  xhr.upload.addEventListener("progress", (e) => {
    if (e.lengthComputable) bar.value = Math.round((100 * e.loaded) / e.total);
  });
  xhr.upload.addEventListener("load", () => {
    bar.removeAttribute("value");  // indeterminate while the server groups
    status.textContent = "Grouping\u2026";
  });
  xhr.addEventListener("load", () => {
    let body = null;
    try { body = JSON.parse(xhr.responseText); } catch (e) { body = null; }
    if (xhr.status === 401) $("token-box").hidden = false;
    if (xhr.status !== 200 || !body) {
      bar.value = 0;
      status.textContent = body && body.error ? body.error : "The extract was not grouped (" + xhr.status + ").";
      return;
    }
    bar.value = 100;
    status.textContent = "Done.";
    showBatch(body);
  });
  xhr.addEventListener("error", () => { status.textContent = "The connection to the server failed."; });
  xhr.send(form);
}

// [label, count] pairs from the summary's lists, most frequent first.
function counted(list, label, limit) {
  return (list || []).map((entry) => [label(entry), entry.Count])
    .sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1)).slice(0, limit);
}

// A horizontal bar chart in SVG.
function barChart(pairs, bad) {
  const ns = "http://www.w3.org/2000/svg";
  const rowHeight = 18;
  const labelWidth = 120;
  const width = 360;
  const height = Math.max(1, pairs.length) * rowHeight + 4;
  const svg = document.createElementNS(ns, "svg");
  svg.setAttribute("viewBox", "0 0 " + width + " " + height);
  svg.setAttribute("preserveAspectRatio", "xMinYMin meet");
  svg.setAttribute("role", "img");
  const make = (tag, attrs, text) => {
    const node = document.createElementNS(ns, tag);
    for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
    if (text !== undefined) node.textContent = text;
    svg.append(node);
    return node;
  };
  if (!pairs.length) {
    make("text", { x: 0, y: 14 }, "none");
    return svg;
  }
  const top = pairs[0][1] || 1;
  const room = width - labelWidth - 50;
  pairs.forEach(([label, count], i) => {
    const y = i * rowHeight + 2;
    const shown = label.length > 24 ? label.slice(0, 23) + "\u2026" : label;
    make("text", { x: labelWidth - 6, y: y + 12, "text-anchor": "end" }, shown).append(
      Object.assign(document.createElementNS(ns, "title"), { textContent: label }));
    make("rect", { class: bad ? "bar bad" : "bar", x: labelWidth, y, height: rowHeight - 4,
      width: Math.max(1, Math.round((room * count) / top)) });
    make("text", { x: labelWidth + Math.round((room * count) / top) + 4, y: y + 12 }, String(count));
  });
  return svg;
}

function showBatch(body) {
  const summary = body.Summary || {};
  const oldWarnings = document.getElementById("batch-warnings");
  if (oldWarnings) oldWarnings.remove();
  $("batch-result").hidden = false;
  const totals = [["Spells", summary.Spells], ["Records", summary.Records], ["Records in UZ01Z", summary.RecordsUZ01Z],
    ["Lines that could not be read", summary.UnreadableLines], ["Warnings", body.WarningCount]]
    .filter(([, v]) => v !== undefined);
  $("batch-totals").replaceChildren(el("dl", { class: "kv", id: "batch-counts" },
    ...totals.flatMap(([k, v]) => [el("dt", { text: k }), el("dd", { text: v })])));
  $("chart-hrg").replaceChildren(barChart(counted(summary.HRG, (e) => e.HRG, 20), false));
  $("chart-failed").replaceChildren(barChart(counted(summary.Errors, (e) => e.Field + ": " + e.Message, 20), true));
  $("chart-flags").replaceChildren(barChart(counted(summary.GroupingMethodFlag, (e) => e.Flag || "(none)", 20), false));
  const links = $("downloads");
  links.replaceChildren();
  const files = Object.entries(body.Tables || {});
  files.push(["summary.json", JSON.stringify(summary, null, 2)]);
  for (const [name, text] of files) {
    const url = URL.createObjectURL(new Blob([text], { type: name.endsWith(".csv") ? "text/csv" : "application/json" }));
    links.append(el("a", { href: url, download: name, text: "Download " + name }));
  }
  if (body.Warnings && body.Warnings.length) {
    links.after(el("details", { id: "batch-warnings" }, el("summary", { text: "Warnings (" + body.WarningCount + ")" }),
      el("ul", {}, ...body.Warnings.map((w) => el("li", { text: (w.Line ? "line " + w.Line + ": " : "") + w.Message })))));
  }
}

function setUpDrop() {
  const drop = $("drop");
  const file = $("batch-file");
  file.addEventListener("change", () => { if (file.files[0]) uploadExtract(file.files[0]); });
  drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    if (e.dataTransfer.files[0]) uploadExtract(e.dataTransfer.files[0]);
  });
}

// --- start -----------------------------------------------------------------

function showHealth(health) {
  const parts = [health.Name + " " + health.Version];
  if (health.DataFingerprint) parts.push("data " + health.DataFingerprint.replace(/^sha256:/, "").slice(0, 12));
  parts.push((health.Modes || []).length + " grouping methods");
  if (!health.Prepared) parts.push("NOT PREPARED");
  $("health").textContent = parts.join(" \u00b7 ");
  $("batch-off").hidden = !!health.Batch;
  $("batch-on").hidden = !health.Batch;
}

async function start() {
  try {
    const { body: health } = await api("/health");
    state.health = health;
    showHealth(health);
    const { body: schema } = await api("/schema");
    state.modes.clear();
    for (const mode of schema.SpellEpisode.Modes) state.modes.set(mode.Name, mode);
    for (const id of ["mode", "batch-mode"]) {
      $(id).replaceChildren(...[...state.modes.keys()].map((name) => el("option", { value: name, text: name })));
    }
    selectMode($("mode").value);
    document.body.dataset.ready = "true";
  } catch (error) {
    $("health").textContent = error.message;
  }
}

document.addEventListener("DOMContentLoaded", () => {
  $("mode").addEventListener("change", () => selectMode($("mode").value));
  $("record-form").addEventListener("submit", groupRecord);
  $("next-record").addEventListener("click", nextRecord);
  $("remove-record").addEventListener("click", () => {
    state.records.splice(state.current, 1);
    state.current = Math.max(0, state.current - 1);
    renderForm();
  });
  $("clear-form").addEventListener("click", () => selectMode(state.mode.Name));
  $("token-form").addEventListener("submit", (e) => {
    e.preventDefault();
    state.token = $("token").value;
    sessionStorage.setItem("vn-token", state.token);
    $("token-box").hidden = true;
    start();
  });
  setUpDrop();
  start();
});
