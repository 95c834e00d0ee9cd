// The page the html formats write around their records: its style and its
// script, one self-contained file (html_writer.h says what the page does).
//
// Contract:
//  - kHead opens the page up to its body; kScript reads the records of
//    the data block, builds the timeline, the filters and the table, and
//    marks the body `data-ready` once drawn.
//  - The policy allows no fetch of any kind: the page works offline.
//  - window.taprec tells a reader of the page (and its tests) what the last
//    drawing put where: the blocks (the rows each stands for, several
//    where merged at low zoom, and their x), the bytes shown in hex, the marks,
//    the gaps written and the labels.
#pragma once

namespace taprec::html {

// The body is left open: what is written between this and kScript has to supply the elements with
// ids "h" and "data", which the script looks up as it starts. Some sizes are held twice and must
// change together: the 16px height of .r is RH in the script, by which rows are placed and
// scrolled, and the 210px of #t is H, the canvas height. The classes neg, cs and cut are the
// records' own v values, put on a row as they come, while m and on are added for marked and
// selected rows.
inline constexpr const char* kHead = R"page(<!DOCTYPE html>
<html lang="ca"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<title>taprec: enregistrament</title>
<style>
body{font:13px sans-serif;margin:0;display:flex;flex-direction:column;height:100vh}
#h{padding:4px 8px;font-weight:bold;display:flex;justify-content:space-between;align-items:center}
#s{margin:0;padding:4px 8px;background:#eef;font:11px monospace;max-height:18vh;overflow:auto;white-space:pre;flex:none}
#k{padding:2px 8px;font-size:11px;color:#555}
#t{height:210px;width:100%;border-top:1px solid #888;border-bottom:1px solid #888;cursor:grab;flex:none}
#o{padding:2px 8px;font:11px monospace;color:#333;min-height:14px}
#f{padding:2px 8px;font-size:12px}#f label{margin-right:12px}#fn{color:#555}
#d{flex:1;overflow:auto;font:12px monospace;position:relative}
#sp{position:relative}
.r{position:absolute;left:0;right:0;height:16px;line-height:16px;padding:0 8px;cursor:pointer;white-space:pre}
.r.neg{background:#fed}.r.cs,.r.cut{background:#fdd}.r.m{color:#b00}.r.on{background:#ff8}
</style></head><body>
)page";

// Record times are in microseconds and stand for the end of a byte, so drawing starts one byte
// time (bt) earlier. Burst times come as steps and are summed in place: 5000,1000,1000 becomes
// 5000,6000,7000, drawn from 4000 with bt 1000. Lanes and bursts are sorted by start, and
// firstIn() searches from the view's left edge less the longest entry, or a long frame begun
// before the view would vanish. rows keeps file order, since r.i indexes it. The table reuses a
// pool of elements; filter() clears their keys and redraws. size(), filter() and language() run
// last, once all they use exists.
inline constexpr const char* kScript = R"page(<script>
(function(){
"use strict";
const body=document.body;
window.addEventListener("error",function(e){body.dataset.error=String(e.message);});
const WORDS={
 ca:{title:"taprec: enregistrament",lang:"English",time:"temps",view:"vista",gap:"interval",silence:"silenci",
  keys:"roda o +/\u2212: zoom \u00b7 arrossegar o \u2190/\u2192: desplaçar \u00b7 0: tot \u00b7 n/p: marca \u00b7 e/E: resposta negativa \u00b7 u/U: petició sense resposta \u00b7 clic: la trama",
  side:"Costat",all:"tots",service:"Servei",code:"Codi de resposta",show:"Mostra",every:"totes les trames",marked:"les marcades",
  neg:"respostes negatives",negMb:"excepcions",unans:"peticions sense resposta",of:" de ",frames:" trames",past:"fora dels límits",
  exc:"Excepció",noAnswer:"sense resposta",master:"mestre",slaves:"esclaus",resp:"resposta",none:"cap",dec:","},
 en:{title:"taprec: recording",lang:"Català",time:"time",view:"view",gap:"gap",silence:"silence",
  keys:"wheel or +/\u2212: zoom \u00b7 drag or \u2190/\u2192: pan \u00b7 0: whole \u00b7 n/p: mark \u00b7 e/E: negative response \u00b7 u/U: unanswered request \u00b7 click: the frame",
  side:"Side",all:"all",service:"Service",code:"Response code",show:"Show",every:"every frame",marked:"marked",
  neg:"negative responses",negMb:"exceptions",unans:"unanswered requests",of:" of ",frames:" frames",past:"past its limit",
  exc:"Exception",noAnswer:"no answer",master:"master",slaves:"slaves",resp:"response",none:"none",dec:"."}};
let lang="ca";
function w(k){return WORDS[lang][k];}
function fixed(v,n){return v.toFixed(n).replace(".",w("dec"));}
function ms(us){return fixed(us/1000,1)+" ms";}
// A measured time as the frames line writes it.
function timeText(m){return (m[0]=="resp"?w("resp"):m[0])+" "+m[3].replace(".",w("dec"))+" ms";}

// The records, a line of JSON each, as taprec wrote them.
const rows=[],bursts=[[],[]],unanswered=[];
let meta={proto:"kline",bt:1000,one:0};
const text=document.getElementById("data").textContent;
for(let at=0;at<text.length;){
 let nl=text.indexOf("\n",at);if(nl<0)nl=text.length;
 if(nl>at){const r=JSON.parse(text.slice(at,nl));
  if(r.b){const t=r.t;let s=0;for(let k=0;k<t.length;k++){s+=t[k];t[k]=s;}bursts[r.b-1].push({a:t[0],z:t[t.length-1],x:r.x,t:t});}
  else if(r.u!==undefined)unanswered.push(r.u);
  else if(r.proto)meta=r;
  else{r.i=rows.length;rows.push(r);}}
 at=nl+1;}
const bt=meta.bt,modbus=meta.proto=="modbus";
for(const b of bursts)b.sort(function(x,y){return x.a-y.a;});
// Each lane's rows in time order, and the longest row, to find what is in view.
const lanes=[[],[]];
for(const r of rows)lanes[r.p-1].push(r);
for(const l of lanes)l.sort(function(x,y){return x.a-y.a;});
function longest(list){let m=0;for(const e of list)m=Math.max(m,e.z-e.a);return m+bt;}
const laneLong=lanes.map(function(l){return longest(l);}),burstLong=bursts.map(function(l){return longest(l);});
// A request nothing answered, by its first byte's time.
for(const u of unanswered){const r=rows.find(function(e){return e.a==u&&e.v!="tmo";});if(r)r.un=1;}
let t0=0,t1=1;
for(const r of rows){t0=Math.min(t0,r.a-bt);t1=Math.max(t1,r.z);}
for(const l of bursts)for(const b of l){t0=Math.min(t0,b.a-bt);t1=Math.max(t1,b.z);}
t1+=(t1-t0)*0.01;

// The page around the records.
const head=document.getElementById("h");
const langButton=document.createElement("button");langButton.id="lang";head.appendChild(langButton);
const bar=document.createElement("div");bar.id="o";
const canvas=document.createElement("canvas");canvas.id="t";
const filters=document.createElement("div");filters.id="f";
const table=document.createElement("div");table.id="d";
const spacer=document.createElement("div");spacer.id="sp";table.appendChild(spacer);
const keys=document.createElement("div");keys.id="k";
for(const e of [keys,canvas,bar,filters,table])body.appendChild(e);
const ctx=canvas.getContext("2d");

// Filters of the table: side, service, response code, and which rows.
function select(id,options){const s=document.createElement("select");s.id=id;
 for(const o of options){const e=document.createElement("option");e.value=o;e.textContent=o;s.appendChild(e);}return s;}
function uniq(key){const s=new Set();for(const r of rows)if(r[key])s.add(r[key]);return [""].concat(Array.from(s).sort());}
const fSide=select("fs",["","1","2"]),fService=select("fv",uniq("s")),fCode=select("fc",uniq("c")),fShow=select("fm",["","m","neg","un"]);
const fLabels=[];
for(const s of [fSide,fService,fCode,fShow]){const l=document.createElement("label");l.appendChild(document.createElement("span"));l.appendChild(s);filters.appendChild(l);fLabels.push(l.firstChild);
 s.addEventListener("change",function(){filter();});}
const fCount=document.createElement("span");fCount.id="fn";filters.appendChild(fCount);
let shown=rows;
function filter(){const side=fSide.value,sv=fService.value,code=fCode.value,show=fShow.value;
 shown=rows.filter(function(r){return (!side||r.p==side)&&(!sv||r.s==sv)&&(!code||r.c==code)&&
  (!show||(show=="m"&&r.m)||(show=="neg"&&r.v=="neg")||(show=="un"&&(r.un||r.v=="tmo")));});
 spacer.style.height=(shown.length*RH)+"px";fCount.textContent=shown.length+w("of")+rows.length+w("frames");
 for(const e of pool)e.dataset.k="";renderRows();}

// The table draws only the rows in view: a long recording's thousands of
// rows would cost the page its opening time.
const RH=16;const pool=[];let selected=-1;
function renderRows(){const first=Math.max(0,Math.floor(table.scrollTop/RH)-5);
 const last=Math.min(shown.length,Math.ceil((table.scrollTop+table.clientHeight)/RH)+5);
 let k=0;for(let n=first;n<last;n++,k++){let e=pool[k];
  if(!e){e=document.createElement("div");pool.push(e);spacer.appendChild(e);}
  const r=shown[n];e.style.display="";e.style.top=(n*RH)+"px";
  if(e.dataset.k!=String(r.i)){e.dataset.k=String(r.i);e.textContent=r.t;}
  e.className="r "+r.v+(r.m?" m":"")+(r.i==selected?" on":"");e.dataset.i=r.i;}
 for(;k<pool.length;k++)pool[k].style.display="none";}
table.addEventListener("scroll",renderRows);

// The timeline: two lanes, a frame's block above its bytes.
let from=t0,to=t1;
const hash=/^#t=(-?[0-9.]+),(-?[0-9.]+)$/.exec(location.hash);
if(hash&&+hash[2]>+hash[1]){from=+hash[1];to=+hash[2];}
const H=210,LANE=[44,128],FH=26,BY=30,BH=22;
let width=1000;
function size(){width=Math.max(100,canvas.clientWidth);const d=window.devicePixelRatio||1;
 canvas.width=Math.round(width*d);canvas.height=Math.round(H*d);ctx.setTransform(d,0,0,d,0,0);}
function X(t){return (t-from)/(to-from)*width;}
function T(x){return from+x/width*(to-from);}
// The first of a list (in time order) that may reach into the view.
function firstIn(list,t){let lo=0,hi=list.length;while(lo<hi){const m=(lo+hi)>>1;if(list[m].a<t)lo=m+1;else hi=m;}return lo;}
const COLOUR={ok:"#4a4",neg:"#e80",cs:"#d22",cut:"#a4a",un:"#999",info:"#48c",tmo:"#f4c0c0"};
const RANK={ok:0,info:1,un:2,tmo:3,neg:4,cut:5,cs:6};
// What the last drawing put where, for a reader of the page (and its tests).
let painted=null;
function laneName(p){const n=p==0?"COM1 (R)":"COM2 (T)";if(!modbus)return n;return n+" "+(meta.one?"":w(p==0?"master":"slaves"));}
function draw(){
 const P={k:[],hex:[],marks:[],gaps:[],labels:[]};painted=P;
 ctx.clearRect(0,0,width,H);ctx.font="11px sans-serif";ctx.textBaseline="middle";
 // The axis: a tick every 1, 2 or 5 of a power of ten.
 const span=to-from,raw=span/8,p10=Math.pow(10,Math.floor(Math.log10(raw))),m=raw/p10;
 const step=(m<=1?1:m<=2?2:m<=5?5:10)*p10;
 ctx.fillStyle="#555";ctx.strokeStyle="#ddd";
 for(let t=Math.ceil(from/step)*step;t<=to;t+=step){const x=X(t);ctx.beginPath();ctx.moveTo(x,12);ctx.lineTo(x,H);ctx.stroke();
  ctx.fillText(step>=1e5?fixed(t/1e6,step>=1e6?0:1)+" s":fixed(t/1e3,step>=1e3?0:step>=100?1:2)+" ms",x+2,6);}
 for(let p=0;p<2;p++){const y=LANE[p];
  ctx.fillStyle="#333";ctx.fillText(laneName(p),4,y-30);
  // Bursts: merged where closer than a pixel; each byte's hex where it fits.
  const bl=bursts[p];let open=null;
  const flushB=function(){if(!open)return;ctx.fillStyle="#ccd";ctx.fillRect(open.x0,y+BY,Math.max(1,open.x1-open.x0),BH);open=null;};
  for(let n=firstIn(bl,from-burstLong[p]);n<bl.length&&bl[n].a-bt<=to;n++){const b=bl[n];
   const x0=X(b.a-bt),x1=X(b.z);if(x1<0)continue;
   if(open&&x0-open.x1<1){open.x1=Math.max(open.x1,x1);continue;}
   flushB();open={x0:x0,x1:x1};
   if((x1-x0)/b.t.length>=14){flushB();const hex=[];
    for(let k=0;k<b.t.length;k++){const a=X(b.t[k]-bt),z=X(b.t[k]);if(z<0||a>width)continue;
     ctx.fillStyle="#ccd";ctx.fillRect(a,y+BY,Math.max(1,z-a-1),BH);ctx.fillStyle="#000";
     const h=b.x.substr(2*k,2);ctx.font="10px monospace";ctx.fillText(h,a+(z-a)/2-6,y+BY+BH/2);ctx.font="11px sans-serif";hex.push(h);}
    P.hex.push(hex.join(" "));}}
  flushB();
  // Frames: merged where closer than a pixel, the worst verdict's colour.
  const fl=lanes[p];let run=null;
  const flushF=function(){if(!run)return;ctx.fillStyle=COLOUR[run.v];ctx.fillRect(run.x0,y,Math.max(1,run.x1-run.x0),FH);
   P.k.push([run.ids,run.x0,run.x1]);run=null;};
  for(let n=firstIn(fl,from-laneLong[p]);n<fl.length&&fl[n].a-bt<=to;n++){const r=fl[n];
   const x0=X(r.a-bt),x1=X(r.z);if(x1<0)continue;
   if(run&&x1-x0<1&&x0-run.x1<1){run.x1=Math.max(run.x1,x1);run.ids.push(r.i);if(RANK[r.v]>RANK[run.v])run.v=r.v;continue;}
   flushF();run={x0:x0,x1:x1,ids:[r.i],v:r.v};
   if(x1-x0>=1){flushF();
    if(r.i==selected){ctx.strokeStyle="#000";ctx.lineWidth=2;ctx.strokeRect(x0,y,Math.max(1,x1-x0),FH);ctx.lineWidth=1;}
    let label=r.v=="tmo"?w("noAnswer")+(r.l?" ("+r.l+")":""):(r.l||"");
    const inner=Array.isArray(r.ig)?r.ig:null;
    if(inner&&label)label+="  "+timeText(inner);
    if(label&&x1-x0>ctx.measureText(label).width+6){ctx.fillStyle="#000";ctx.fillText(label,Math.max(x0,0)+3,y+FH/2);P.labels.push(r.i);}}
   // The gap before it, with its time where there is room; red past its limit.
   if(r.g){const g0=X(r.a-bt-r.g[1]),g1=x0,bad=r.g[2];
    if(g1-g0>=2||bad){ctx.strokeStyle=bad?"#d00":"#777";ctx.beginPath();ctx.moveTo(g0,y-4);ctx.lineTo(g1,y-4);ctx.moveTo(g0,y-8);ctx.lineTo(g0,y);ctx.moveTo(g1,y-8);ctx.lineTo(g1,y);ctx.stroke();
     const t=timeText(r.g);
     if(g1-g0>ctx.measureText(t).width+4){ctx.fillStyle=bad?"#d00":"#333";ctx.fillText(t,(g0+g1)/2-ctx.measureText(t).width/2,y-12);P.gaps.push([r.i,t,bad]);}}}}
  flushF();
  // Marks: a red triangle above each line past a limit.
  ctx.fillStyle="#d00";
  for(let n=firstIn(fl,from-laneLong[p]);n<fl.length&&fl[n].a-bt<=to;n++){const r=fl[n];if(!r.m||X(r.z)<0)continue;
   const x=X(r.a-bt);ctx.beginPath();ctx.moveTo(x-5,y-24);ctx.lineTo(x+5,y-24);ctx.lineTo(x,y-17);ctx.fill();P.marks.push(r.i);}}
}
let pending=false;
function redraw(){if(pending)return;pending=true;requestAnimationFrame(function(){pending=false;draw();});}
function setView(a,z){const s=Math.max(20,z-a);from=a;to=a+s;}
function centre(r){let s=to-from;if(s<(r.z-r.a+bt)*1.5)s=(r.z-r.a+bt)*3;const c=(r.a-bt+r.z)/2;setView(c-s/2,c+s/2);}

function language(){document.documentElement.lang=lang;document.title=w("title");langButton.textContent=w("lang");
 keys.textContent=w("keys");
 const names=[w("side"),w("service"),modbus?w("exc"):w("code"),w("show")];fLabels.forEach(function(l,k){l.textContent=names[k]+" ";});
 fSide.options[0].textContent=w("all");fService.options[0].textContent=w("all");fCode.options[0].textContent=w("all");
 fSide.options[1].textContent="COM1 (R)";fSide.options[2].textContent="COM2 (T)";
 const show=[w("every"),w("marked"),modbus?w("negMb"):w("neg"),w("unans")];for(let k=0;k<4;k++)fShow.options[k].textContent=show[k];
 fCount.textContent=shown.length+w("of")+rows.length+w("frames");draw();}
langButton.addEventListener("click",function(){lang=lang=="ca"?"en":"ca";language();});

// Selecting a row: its block outlined (and in view), its row shown.
function pick(i,scrollTable,move){selected=i;const r=rows[i];
 if(move&&(r.a-bt<from||r.z>to||(to-from)<(r.z-r.a+bt)))centre(r);
 if(scrollTable){let n=shown.indexOf(r);if(n<0){for(const s of [fSide,fService,fCode,fShow])s.value="";filter();n=r.i;}
  const top=n*RH;if(top<table.scrollTop||top>table.scrollTop+table.clientHeight-RH)table.scrollTop=top-table.clientHeight/2;}
 renderRows();draw();}
table.addEventListener("click",function(ev){const e=ev.target.closest(".r");if(!e)return;pick(+e.dataset.i,false,true);});

// The row under a point of the timeline, if any.
function hit(x,y){const p=y<(LANE[0]+LANE[1])/2+10?0:1;if(y<LANE[p]-2||y>LANE[p]+FH+2)return null;
 const t=T(x),tol=(to-from)/width*3,fl=lanes[p];let best=null;
 for(let n=firstIn(fl,t-laneLong[p]-tol);n<fl.length&&fl[n].a-bt<=t+tol;n++){const r=fl[n];if(r.a-bt-tol<=t&&t<=r.z+tol)best=r;}
 return best;}
// What the pointer is over: its time, and the gap it is in with its name.
function readout(x,y){const t=T(x);let s=w("time")+" "+fixed(t/1e6,6)+" s";
 const over=hit(x,y);if(over)s+=" \u00b7 "+(over.l||over.v)+(over.ig?" \u00b7 "+timeText(over.ig):"");
 let gap=null;
 for(let p=0;p<2&&!gap;p++){const fl=lanes[p];let n=firstIn(fl,t+bt);if(n<fl.length){const r=fl[n];if(r.g&&r.a-bt-r.g[1]<=t)gap=r;}}
 if(gap){s+=" \u00b7 "+w("gap")+" "+timeText(gap.g)+(gap.g[2]?" ("+w("past")+")":"");}
 else{let before=-Infinity,after=Infinity;
  for(const bl of bursts){const n=firstIn(bl,t+bt);if(n<bl.length)after=Math.min(after,bl[n].a-bt);if(n>0)before=Math.max(before,bl[n-1].z);}
  if(before>-Infinity&&after<Infinity&&before<=t)s+=" \u00b7 "+w("silence")+" "+ms(after-before);}
 bar.textContent=s+" \u00b7 "+w("view")+" "+ms(to-from);return s;}

let drag=null;
canvas.addEventListener("mousedown",function(ev){drag={x:ev.clientX,from:from,to:to,moved:false};});
window.addEventListener("mouseup",function(ev){if(drag&&!drag.moved){const r=canvas.getBoundingClientRect();const h=hit(ev.clientX-r.left,ev.clientY-r.top);if(h)pick(h.i,true,false);}drag=null;});
canvas.addEventListener("mousemove",function(ev){readout(ev.offsetX,ev.offsetY);
 if(drag){const d=(ev.clientX-drag.x)/width*(drag.to-drag.from);if(Math.abs(ev.clientX-drag.x)>2)drag.moved=true;
  if(drag.moved){from=drag.from-d;to=drag.to-d;redraw();}}});
function zoom(t,k){const s=Math.max(20,(to-from)*k);from=t-(t-from)/(to-from)*s;to=from+s;redraw();}
canvas.addEventListener("wheel",function(ev){ev.preventDefault();zoom(T(ev.offsetX),ev.deltaY>0?1.25:0.8);},{passive:false});
// Keys: marks, negative responses, unanswered requests, zoom and pan.
function next(list,forward){if(!list.length)return;const c=selected>=0?rows[selected].a:(forward?-Infinity:Infinity);
 let r=forward?list.find(function(e){return e.a>c;}):list.slice().reverse().find(function(e){return e.a<c;});
 if(!r)r=forward?list[0]:list[list.length-1];pick(r.i,true,true);}
const byTime=function(f){return rows.filter(f).sort(function(x,y){return x.a-y.a;});};
const marks=byTime(function(r){return r.m;}),negs=byTime(function(r){return r.v=="neg";}),unans=byTime(function(r){return r.un||r.v=="tmo";});
window.addEventListener("keydown",function(ev){if(ev.target.tagName=="SELECT")return;const k=ev.key;
 if(k=="n"||k=="p")next(marks,k=="n");else if(k=="e"||k=="E")next(negs,k=="e");else if(k=="u"||k=="U")next(unans,k=="u");
 else if(k=="+"||k=="=")zoom((from+to)/2,0.5);else if(k=="-")zoom((from+to)/2,2);else if(k=="0"){from=t0;to=t1;redraw();}
 else if(k=="Escape"){selected=-1;renderRows();redraw();}
 else if(k=="ArrowLeft"||k=="ArrowRight"){const d=(to-from)*0.2*(k=="ArrowLeft"?-1:1);from+=d;to+=d;redraw();}
 else return;ev.preventDefault();});
window.addEventListener("resize",function(){size();draw();renderRows();});

// For a reader of the page, and its tests.
window.taprec={rows:rows.length,bursts:bursts[0].length+bursts[1].length,
 view:function(a,z){if(a!==undefined){setView(a,z);draw();}return [from,to];},
 painted:function(){return painted;},row:function(i){return rows[i];},selected:function(){return selected;},
 readout:readout,lanes:LANE,frameHeight:FH,byteTime:bt,width:function(){return width;}};
size();filter();language();
body.dataset.ready=String(rows.length);
})();
</script>
)page";

}  // namespace taprec::html
