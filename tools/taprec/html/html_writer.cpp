#include "html/html_writer.h"

#include <cstdio>

#include "kline/frames_writer.h"
#include "kline/kwp_names.h"
#include "writers/time_text.h"

namespace taprec {

namespace {

// Text as HTML takes it inside an element or a quoted attribute.
std::string escaped(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '<':
                s += "&lt;";
                break;
            case '>':
                s += "&gt;";
                break;
            case '&':
                s += "&amp;";
                break;
            case '"':
                s += "&quot;";
                break;
            default:
                s += c;
        }
    }
    return s;
}

long long micros(Nanos t) {
    const Nanos q = t / 1000, r = t % 1000;
    return q + (r >= 500) - (r <= -500);
}

// What colours a frame's block: its checksum, a negative response, a cut.
const char* verdictOf(const kwp::Event& e) {
    switch (e.kind) {
        case kwp::EventKind::frame:
            if (!e.frame.checksumOk) return "cs";
            return e.frame.sid == 0x7F ? "neg" : "ok";
        case kwp::EventKind::cut:
            return "cut";
        case kwp::EventKind::unframed:
            return "un";
        default:
            return "info";
    }
}

constexpr const char* kHead = R"page(<!DOCTYPE html>
<html lang="ca"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<title>taprec: enregistrament</title>
<style>
body{font:13px sans-serif;margin:0;display:flex;flex-direction:column;height:100vh}
#s{order:-2;margin:0;padding:4px 8px;background:#eef;font:11px monospace;max-height:18vh;overflow:auto;white-space:pre}
#h{order:-3;padding:4px 8px;font-weight:bold}
#t{order:-1;height:150px;border-bottom:1px solid #888;cursor:grab;user-select:none}
#o{padding:2px 8px;font:11px monospace;color:#333}
#d{flex:1;overflow:auto;font:12px monospace}
.b{display:none}
.r{padding:0 8px;cursor:pointer;white-space:pre}.r.on{background:#ff8}
rect.k.ok{fill:#4a4}rect.k.neg{fill:#e80}rect.k.cs{fill:#d22}rect.k.cut{fill:#a4a}rect.k.un{fill:#999}rect.k.info{fill:#48c}
rect.k.on{stroke:#000;stroke-width:2}rect.bb{fill:#ccd}path.m{fill:#d00}
</style></head><body>
)page";

constexpr const char* kScript = R"page(<script>
(function(){
"use strict";
const body=document.body;
window.addEventListener("error",function(e){body.dataset.error=String(e.message);});
const NS="http://www.w3.org/2000/svg";
const rows=Array.from(document.querySelectorAll("#d .r"));
const bursts=Array.from(document.querySelectorAll("#d .b"));
const t0=0;let t1=1;
for(const e of bursts)t1=Math.max(t1,+e.dataset.z);
for(const e of rows)t1=Math.max(t1,+e.dataset.z);
const svg=document.createElementNS(NS,"svg");svg.id="t";
const out=document.createElement("div");out.id="o";
body.insertBefore(out,document.getElementById("d"));
body.insertBefore(svg,out);
const lane=function(p){return p==1?20:80;};
const laneH=40;
function add(tag,cls,parent){const r=document.createElementNS(NS,tag);r.setAttribute("class",cls);parent.appendChild(r);return r;}
const gB=add("g","bursts",svg),gK=add("g","frames",svg),gL=add("g","labels",svg);
for(const [y,name] of [[14,"COM1 (R)"],[74,"COM2 (T)"]]){const t=add("text","lane",svg);t.setAttribute("x",4);t.setAttribute("y",y);t.textContent=name;}
const blocks=rows.map(function(e,i){
 const r=add("rect","k "+e.dataset.v,gK);r.dataset.i=i;
 const tt=document.createElementNS(NS,"title");tt.textContent=e.textContent;r.appendChild(tt);
 return r;});
let from=t0,to=t1;
// "#t=A,B": the view from A to B microseconds, so a moment can be linked.
const m=/^#t=(-?[0-9.]+),(-?[0-9.]+)$/.exec(location.hash);
if(m&&+m[2]>+m[1]){from=+m[1];to=+m[2];}
function W(){return svg.clientWidth||1000;}
function X(t){return (t-from)/(to-from)*W();}
let draw=function(){
 const w=W();
 // Bursts closer than a pixel are drawn as one block.
 gB.textContent="";gL.textContent="";
 const open=[null,null];
 function flush(p){const o=open[p];if(!o)return;const r=add("rect","bb",gB);r.setAttribute("x",o.a);r.setAttribute("width",Math.max(1,o.z-o.a));r.setAttribute("y",lane(p+1)+laneH*0.55);r.setAttribute("height",laneH*0.45);if(o.h&&o.z-o.a>o.h.length*7){const t=add("text","hex",gL);t.setAttribute("x",o.a+1);t.setAttribute("y",lane(p+1)+laneH-2);t.setAttribute("font-size","10");t.textContent=o.h;}open[p]=null;}
 for(const e of bursts){const a=X(+e.dataset.a),z=X(+e.dataset.z);if(z<0||a>w)continue;const p=+e.dataset.p-1;const o=open[p];
  if(o&&a-o.z<1){o.z=Math.max(o.z,z);o.h="";}else{flush(p);open[p]={a:a,z:z,h:e.dataset.h||""};}}
 flush(0);flush(1);
 let labels=0;
 blocks.forEach(function(r,i){const e=rows[i];const a=X(+e.dataset.a),z=X(+e.dataset.z);
  r.setAttribute("x",a);r.setAttribute("width",Math.max(1,z-a));r.setAttribute("y",lane(+e.dataset.p));r.setAttribute("height",laneH*0.5);
  if(e.dataset.l&&z-a>e.dataset.l.length*6.5+4&&a<w&&z>0&&labels<400){labels++;const t=add("text","lab",gL);t.setAttribute("x",Math.max(a,0)+2);t.setAttribute("y",lane(+e.dataset.p)+13);t.setAttribute("font-size","11");t.textContent=e.dataset.l;}});
}
// A mark above each block whose line has a time past a limit.
const gM=add("g","marks",svg);
const marked=[];
rows.forEach(function(e,i){if(e.dataset.m){marked.push(i);const m=add("path","m",gM);m.dataset.i=i;
 const tt=document.createElementNS(NS,"title");tt.textContent="fora dels límits: "+e.textContent;m.appendChild(tt);}});
function placeMarks(){for(const m of gM.children){const e=rows[+m.dataset.i];const x=X(+e.dataset.a);const y=lane(+e.dataset.p)-2;
 m.setAttribute("d","M"+(x-5)+","+(y-8)+"h10l-5,8z");}}
const drawBlocks=draw;draw=function(){drawBlocks();placeMarks();};
let at=-1;
// n / p: the next / previous mark, centred and shown.
window.addEventListener("keydown",function(ev){if(!marked.length||(ev.key!="n"&&ev.key!="p"))return;
 at=ev.key=="n"?(at+1)%marked.length:(at+marked.length-1)%marked.length;const i=marked[at];const e=rows[i];const span=to-from;
 from=+e.dataset.a-span/2;to=from+span;draw();show(i);e.scrollIntoView({block:"center"});});
function show(i){rows.forEach(function(e){e.classList.remove("on");});blocks.forEach(function(r){r.classList.remove("on");});
 rows[i].classList.add("on");blocks[i].classList.add("on");}
gK.addEventListener("click",function(ev){const i=ev.target.dataset&&ev.target.dataset.i;if(i===undefined)return;show(+i);rows[+i].scrollIntoView({block:"center"});});
document.getElementById("d").addEventListener("click",function(ev){const e=ev.target.closest(".r");if(!e)return;const i=rows.indexOf(e);
 const a=+e.dataset.a,z=+e.dataset.z,span=to-from;if(a<from||z>to){from=a-span/2;to=from+span;draw();}show(i);});
svg.addEventListener("wheel",function(ev){ev.preventDefault();const t=from+(ev.offsetX/W())*(to-from);const k=ev.deltaY>0?1.25:0.8;
 const span=Math.max(50,(to-from)*k);from=t-(t-from)/(to-from)*span;to=from+span;draw();},{passive:false});
let drag=null;
svg.addEventListener("mousedown",function(ev){drag={x:ev.clientX,from:from,to:to};});
window.addEventListener("mouseup",function(){drag=null;});
svg.addEventListener("mousemove",function(ev){const t=from+(ev.offsetX/W())*(to-from);
 out.textContent="temps "+(t/1e6).toFixed(6)+" s; vista "+((to-from)/1e3).toFixed(1)+" ms (roda: zoom, arrossegar: desplaçar, clic: la trama)";
 if(drag){const d=(ev.clientX-drag.x)/W()*(drag.to-drag.from);from=drag.from-d;to=drag.to-d;draw();}});
window.taprecZoom=function(a,z){from=a;to=z;draw();};
draw();
body.dataset.ready=String(blocks.length);
})();
</script>
)page";

}  // namespace

void HtmlWriter::begin(const RecordingInfo& info) {
    decoder_.emplace(info.line.byteTime(), [this](const kwp::Event& e) {
        Nanos last = e.at;
        for (const Byte& b : e.bytes) last = std::max(last, b.time);
        // The block's label: the service, "+" for a positive answer, "-"
        // and its code for a negative one.
        std::string label;
        const kwp::Frame& f = e.frame;
        if ((e.kind == kwp::EventKind::frame ||
             e.kind == kwp::EventKind::cut) &&
            f.sid >= 0) {
            const auto sid = static_cast<std::uint8_t>(f.sid);
            if (sid == kwp::kNegativeResponse && f.data.size() >= 3)
                label = kwp::serviceName(f.data[1]) + " - " +
                        kwp::responseCodeName(f.data[2]);
            else
                label = kwp::serviceName(sid) +
                        (kwp::roleOf(sid) == kwp::Role::response ? " +" : "");
        }
        char head[160];
        std::snprintf(head, sizeof head,
                      "<div class=\"r\" id=\"f%zu\" data-p=\"%d\" "
                      "data-a=\"%lld\" data-z=\"%lld\" data-v=\"%s\" ",
                      rows_++, e.port, micros(e.at), micros(last),
                      verdictOf(e));
        // A time past a limit in force is marked "!" on its line: the
        // page marks it on the timeline too.
        const std::string text = eventLine(e);
        const bool mark = text.find('!') != std::string::npos;
        out_.put(std::string(head) + (mark ? "data-m=\"1\" " : "") +
                 "data-l=\"" + escaped(label) + "\">" + escaped(text) +
                 "</div>\n");
        summary_.add(e);
    });
    bursts_.emplace(
        info.line,
        [this](const Burst& b) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            std::string hex;
            for (std::size_t k = 0; k < b.bytes.size() && k < 64; ++k) {
                if (k) hex += ' ';
                hex += kHex[b.bytes[k].value >> 4];
                hex += kHex[b.bytes[k].value & 15];
            }
            char head[128];
            std::snprintf(head, sizeof head,
                          "<i class=\"b\" data-p=\"%d\" data-a=\"%lld\" "
                          "data-z=\"%lld\" data-h=\"",
                          b.port, micros(b.start), micros(b.end));
            out_.put(std::string(head) + hex + "\"></i>\n");
        },
        info.gap > 0 ? info.gap : BurstCutter::liveGapOf(info.line));
    out_.put(std::string(kHead) + "<div id=\"h\">taprec: enregistrament de " +
             escaped(wallClock(info.wallStart)) + " &mdash; COM1 (R) " +
             escaped(info.device[0]) + ", COM2 (T) " + escaped(info.device[1]) +
             ", " + lineText(info.line) + "</div>\n<div id=\"d\">\n");
    out_.commit();
}

void HtmlWriter::bytes(std::span<const Byte> read) {
    // To the microsecond, as the frames are (frames_writer.h).
    for (std::size_t k = 0; k < read.size(); ++k) {
        Byte b = read[k];
        b.time = micros(b.time) * 1000;
        decoder_->add(b, k + 1 < read.size());
    }
    bursts_->add(read);
    out_.commit();
}

void HtmlWriter::idle(Nanos now) {
    decoder_->idle(micros(now) * 1000);
    bursts_->idle(now);
    out_.commit();
}

void HtmlWriter::end(Nanos now) {
    decoder_->end(micros(now) * 1000);
    bursts_->finish();
    summary_.lastUnanswered(decoder_->unansweredAtEnd());
    std::string s = "</div>\n<pre id=\"s\">";
    for (const std::string& l : summary_.lines()) s += escaped(l) + "\n";
    out_.put(s + "</pre>\n" + kScript + "</body></html>\n");
    out_.commit();
}

std::unique_ptr<Writer> makeHtmlWriter(Output& out) {
    return std::make_unique<HtmlWriter>(out);
}

}  // namespace taprec
